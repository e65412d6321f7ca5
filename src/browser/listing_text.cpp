/*
 * Turns the texts of one listed question (title, rendered entry, client link) into numbers, names
 * and finally one JSON record. Amounts take one path: a regular expression finds the digits and
 * amount_value converts them, whether the caller wants the first amount after a "$" or the last
 * one anywhere. Client names come from an announcement in the text, with the link's own text as
 * the fallback. The functions share nothing but compiled patterns that do not change after first
 * use, so they can be called in any order; a value that is not found travels as nullopt and ends
 * as null in the record.
 */
#include "browser/listing_text.h"

#include <QRegularExpression>
#include <QVector>
#include <charconv>
#include <limits>
#include <string>

#include "browser/marketplace.h"

namespace browser {

namespace {

// The white-space ranges go into two character classes: the gap after the keyword and the name
// itself. The hyphen before them is escaped so that it stays a literal and does not form a range
// with the first of them. The name needs a capital and at least one more character, and it ends at
// the first character outside the class, such as a digit, comma or "(".
QRegularExpression client_pattern(Qt::CaseSensitivity cs) {
    const QString space = QString::fromLatin1(WHITE_SPACE_RANGES);
    // The letter classes stay ASCII: the pattern runs without Unicode properties.
    const QString pattern = QStringLiteral("(?:Question by|Posted by|Client:)[") + space +
                            QStringLiteral("]+([A-Z][a-zA-Z.\\-") + space + QStringLiteral("]+)");
    return QRegularExpression(pattern, cs == Qt::CaseInsensitive
                                           ? QRegularExpression::CaseInsensitiveOption
                                           : QRegularExpression::NoPatternOption);
}

// Decimal digits (any script): groups of three after "," (a group must not run on into more
// digits), or a plain run; then optionally "." and more digits.
constexpr char AMOUNT[] = "(\\d{1,3}(?:,\\d{3})+(?!\\d)|\\d+)(?:\\.\\d+)?";

// The added parenthesis opens first, so group 1 is the whole amount with its fraction: "$1,200.75"
// gives "1,200.75". A blank after the "$" prevents a match.
const QRegularExpression& price_pattern() {
    static const QRegularExpression pattern(
        QStringLiteral("\\$(") + QLatin1String(AMOUNT) + QLatin1Char(')'),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Group 1 here is the integer part alone, so callers must read group 0 to keep the decimals.
const QRegularExpression& amount_pattern() {
    static const QRegularExpression pattern(QString::fromLatin1(AMOUNT),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The matched amount as a number; digits of other scripts count by their value.
double amount_value(const QString& digits) {
    std::string ascii;
    ascii.reserve(static_cast<size_t>(digits.size()));
    bool nonzero_integer_part = false;
    bool in_fraction = false;
    // Code points, not UTF-16 units, because some digits lie outside the BMP. Commas are dropped
    // since from_chars would stop at one: "1,200.75" is parsed as "1200.75".
    for (const char32_t c : digits.toUcs4()) {
        if (c == U',') {
            continue;
        }
        if (c == U'.') {
            in_fraction = true;
            ascii.push_back('.');
            continue;
        }
        const int value = QChar::digitValue(c);
        nonzero_integer_part |= !in_fraction && value > 0;
        ascii.push_back(static_cast<char>('0' + value));
    }
    double result = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), result);
    (void)end;
    // from_chars reports overflow and underflow with the same error and leaves result untouched. A
    // nonzero digit before the point means the number was too large, hence infinity; otherwise it
    // was a tiny fraction, hence 0.
    if (error == std::errc::result_out_of_range) {
        return nonzero_integer_part ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return result;
}

std::optional<double> first_amount(const QString& text) {
    const auto match = price_pattern().match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return amount_value(match.captured(1));
}

}  // namespace

// Must list the same characters as WHITE_SPACE_RANGES, or the patterns and trim_white_space would
// disagree about where a name ends.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 ||
           c == 0x202f || c == 0x205f || c == 0x3000;
}

QString trim_white_space(const QString& text) {
    // Every character of the class lies in the BMP, so UTF-16 units can be tested one by one.
    int begin = 0;
    int end = text.size();
    while (begin < end && is_white_space(text.at(begin).unicode())) {
        ++begin;
    }
    while (end > begin && is_white_space(text.at(end - 1).unicode())) {
        --end;
    }
    return text.mid(begin, end - begin);
}

QString listing_url(const QString& href) {
    return href.startsWith(QLatin1Char('/')) ? marketplace_base_url() + href : href;
}

std::optional<double> listing_price(const QString& title, const QString& entry_text) {
    // This tests whether an amount was found, not its value, so "$0" in the title gives 0 and the
    // entry text is not consulted.
    if (auto price = first_amount(title)) {
        return price;
    }
    return first_amount(entry_text);
}

std::optional<double> last_amount(const QString& text) {
    std::optional<double> last;
    auto matches = amount_pattern().globalMatch(text);
    // Each match replaces the one before: "Budget: $40 (2 bids)" yields 40, then 2, and 2 is
    // returned.
    while (matches.hasNext()) {
        last = amount_value(matches.next().captured(0));
    }
    return last;
}

std::optional<QString> client_name_from_text(const QString& text, Qt::CaseSensitivity cs) {
    static const QRegularExpression sensitive = client_pattern(Qt::CaseSensitive);
    static const QRegularExpression insensitive = client_pattern(Qt::CaseInsensitive);
    static const QRegularExpression trailing_parenthesis(QLatin1Char('[') +
                                                         QString::fromLatin1(WHITE_SPACE_RANGES) +
                                                         QStringLiteral("]*\\(.*?\\)$"));
    const auto match = (cs == Qt::CaseSensitive ? sensitive : insensitive).match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // The name class also takes trailing blanks: "Posted by Ann Lee (new)" captures "Ann Lee " and
    // becomes "Ann Lee".
    QString name = trim_white_space(match.captured(1));
    name.replace(trailing_parenthesis, QString());
    return trim_white_space(name);
}

std::optional<QString> client_name_from_link_text(const QString& link_text) {
    const QVector<uint> code_points = link_text.toUcs4();
    // The length counts code points before trimming, so "Al" is refused. This also keeps empty
    // text away from the digit test below, which would pass it as all digits.
    if (code_points.size() <= 2) {
        return std::nullopt;
    }
    bool all_digits = true;
    for (const uint c : code_points) {
        all_digits = all_digits && QChar::digitValue(c) >= 0;
    }
    if (all_digits) {
        return std::nullopt;
    }
    return trim_white_space(link_text);
}

std::optional<QString> listing_client_name(const QString& entry_text,
                                           const std::optional<QString>& client_link_text) {
    if (auto name = client_name_from_text(entry_text)) {
        return name;
    }
    if (client_link_text) {
        return client_name_from_link_text(*client_link_text);
    }
    return std::nullopt;
}

QuestionRecord make_question_record(const QString& title, const QString& url,
                                    const QString& bid_count, const QString& timestamp,
                                    const QString& field, std::optional<double> price,
                                    const std::optional<QString>& client_name) {
    // An ordered object keeps insertion order, so the order of these assignments is the key order
    // of the record.
    QuestionRecord record = QuestionRecord::object();
    record["title"] = title.toStdString();
    record["url"] = url.toStdString();
    record["bid_count"] = bid_count.toStdString();
    record["timestamp"] = timestamp.toStdString();
    record["field"] = field.toStdString();
    record["price"] = price ? QuestionRecord(*price) : QuestionRecord(nullptr);
    record["deadline"] = timestamp.toStdString();
    record["client_name"] =
        client_name ? QuestionRecord(client_name->toStdString()) : QuestionRecord(nullptr);
    return record;
}

}  // namespace browser
