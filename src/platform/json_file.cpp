#include "platform/json_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

namespace {

void set_error(QString* error, const QString& text) {
    if (error != nullptr) {
        *error = text;
    }
}

// The 1-based byte at which the text first opens more than MAX_JSON_DEPTH arrays or objects, or 0.
// Brackets inside strings do not count; for valid JSON this is exactly the document's nesting,
// and for invalid JSON it stops the parser from building anything deeper before it fails.
size_t too_deep_at(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > MAX_JSON_DEPTH) {
                    return i + 1;
                }
                break;
            case ']':
            case '}':
                --depth;
                break;
            default:
                break;
        }
    }
    return 0;
}

using Json = nlohmann::ordered_json;

// What stands in for a number no double holds while the text is parsed again: a string no
// document of ours holds (it begins with a NUL).
const std::string OVERFLOW_MARK = std::string("\0qbb-number-overflow", 20);

// Whether a number literal is beyond every double's range (as opposed to below it, which reads
// as 0 and is no fault): the place of its first significant digit, plus its exponent, is past
// the decimal point.
bool overflows(std::string_view literal) {
    double ignored = 0;
    const auto [end, ec] =
        std::from_chars(literal.data(), literal.data() + literal.size(), ignored);
    if (ec != std::errc::result_out_of_range) {
        return false;
    }
    long long place = 0;
    bool significant = false;
    bool fraction = false;
    size_t i = literal[0] == '-' ? 1 : 0;
    for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
        if (literal[i] == '.') {
            fraction = true;
        } else if (!significant && literal[i] == '0') {
            place -= fraction ? 1 : 0;
        } else if (!significant) {
            significant = true;
            place += fraction ? 0 : 1;
        } else if (!fraction) {
            ++place;
        }
    }
    long long exponent = 0;
    if (i + 1 < literal.size()) {
        std::from_chars(literal.data() + i + 1 + (literal[i + 1] == '+' ? 1 : 0),
                        literal.data() + literal.size(), exponent);
    }
    return place + exponent > 0;
}

// The text with every number literal that overflows a double replaced by a marked string with
// its sign; false when there is none.
bool mark_overflowing_numbers(std::string_view text, std::string& marked) {
    bool any = false;
    bool in_string = false;
    bool escaped = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (in_string) {
            in_string = escaped || c != '"';
            escaped = !escaped && c == '\\';
            marked += c;
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = true;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            marked += c;
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() &&
               std::string_view("0123456789.eE+-").find(text[end]) != std::string_view::npos) {
            ++end;
        }
        const std::string_view literal = text.substr(i, end - i);
        if (overflows(literal)) {
            any = true;
            marked += "\"\\u0000qbb-number-overflow";
            marked += c == '-' ? "-\"" : "+\"";
        } else {
            marked += literal;
        }
        i = end;
    }
    return any;
}

// Puts an infinity of the literal's sign where a marked string stands.
void unmark_overflows(Json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.size() == OVERFLOW_MARK.size() + 1 &&
            text.compare(0, OVERFLOW_MARK.size(), OVERFLOW_MARK) == 0) {
            const double infinity = std::numeric_limits<double>::infinity();
            value = text.back() == '-' ? -infinity : infinity;
        }
    } else if (value.is_structured()) {
        for (Json& element : value) {
            unmark_overflows(element);
        }
    }
}

// Builds the document from parser events. The library's own builder looks each key up in the
// ordered object by a linear search, which makes an object of n keys cost n^2 (a 310 000-entry
// file took minutes); here an object past a few keys gets a hash index, so parsing is linear.
// A repeated key keeps its first place and takes the last value, as the library's builder does.
class Builder {
  public:
    explicit Builder(Json& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
    bool string(Json::string_t& value) { return put(std::move(value)); }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) {
        if (open_.size() >= static_cast<size_t>(MAX_JSON_DEPTH)) {
            return false;
        }
        open_.push_back({place(Json::object()), {}});
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (open_.size() >= static_cast<size_t>(MAX_JSON_DEPTH)) {
            return false;
        }
        open_.push_back({place(Json::array()), {}});
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }

    bool key(Json::string_t& name) {
        auto& object = open_.back().value->get_ref<Json::object_t&>();
        auto& index = open_.back().index;
        if (index.empty() && object.size() < INDEX_FROM) {
            const auto found = std::find_if(object.begin(), object.end(), [&](const auto& element) {
                return element.first == name;
            });
            if (found != object.end()) {
                slot_ = &found->second;
                return true;
            }
        } else {
            if (index.empty()) {
                for (size_t i = 0; i < object.size(); ++i) {
                    index.emplace((object.begin() + static_cast<std::ptrdiff_t>(i))->first, i);
                }
            }
            const auto [found, added] = index.try_emplace(name, object.size());
            if (!added) {
                slot_ = &(object.begin() + static_cast<std::ptrdiff_t>(found->second))->second;
                return true;
            }
        }
        // Straight onto the vector: the look-up above already knows the key is new.
        object.emplace_back(std::move(name), nullptr);
        slot_ = &object.back().second;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        error_byte_ = position;
        return false;
    }

    size_t error_byte() const { return error_byte_; }

  private:
    static constexpr size_t INDEX_FROM = 16;

    struct Open {
        Json* value;
        std::unordered_map<std::string, size_t> index;
    };

    // Where the next value goes: the root, the end of the open array, or the slot of the last key.
    // A parent grows only after its open child has closed, so the pointers on the stack stay valid.
    Json* place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back().value;
        if (parent.is_array()) {
            auto& array = parent.get_ref<Json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    template <typename Value>
    bool put(Value&& value) {
        place(Json(std::forward<Value>(value)));
        return true;
    }

    Json& root_;
    std::vector<Open> open_;
    Json* slot_ = nullptr;
    size_t error_byte_ = 0;
};

}  // namespace

std::optional<nlohmann::ordered_json> parse_json_bounded(std::string_view text, QString* error,
                                                         NumberOverflow overflow) {
    if (const size_t at = too_deep_at(text); at != 0) {
        set_error(error, QStringLiteral("JSON nested deeper than %1 levels at byte %2")
                             .arg(MAX_JSON_DEPTH)
                             .arg(at));
        return std::nullopt;
    }
    Json root;
    Builder builder(root);
    // The library's own error message quotes the text around the fault; only the position is
    // kept.
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        // A number no double holds fails the whole text in the library: read again with the
        // number as an infinity, which its reader then refuses for its key alone.
        std::string marked;
        if (overflow == NumberOverflow::AsInfinity && mark_overflowing_numbers(text, marked)) {
            Json again;
            Builder second(again);
            if (Json::sax_parse(marked.begin(), marked.end(), &second)) {
                unmark_overflows(again);
                return again;
            }
        }
        set_error(error, QStringLiteral("JSON syntax error at byte %1").arg(builder.error_byte()));
        return std::nullopt;
    }
    return root;
}

QString keep_unreadable_file_aside(const QString& path, QString* error) {
    return detail::keep_unreadable_file_aside_at(path, QDateTime::currentDateTimeUtc(), error);
}

QString detail::keep_unreadable_file_aside_at(const QString& path, const QDateTime& moment,
                                              QString* error) {
    const QString base = path + QLatin1String(".unreadable-") +
                         moment.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFile file(path);
    if (!file.exists()) {
        set_error(error, QStringLiteral("No such file or directory"));
        return {};
    }
    for (int number = 1; number <= 1000; ++number) {
        const QString candidate =
            number == 1 ? base : base + QLatin1Char('-') + QString::number(number);
        if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink()) {
            continue;
        }
        // QFile::rename refuses an existing target, so a copy that appeared meanwhile is kept.
        if (file.rename(candidate)) {
            return candidate;
        }
        if (!QFileInfo::exists(candidate)) {
            set_error(error, file.errorString());
            return {};
        }
    }
    set_error(error, QStringLiteral("Too many kept copies of %1").arg(path));
    return {};
}

}  // namespace platform
