#include "platform/json_file.h"

#include <QFile>
#include <QFileInfo>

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

}  // namespace

std::optional<nlohmann::ordered_json> parse_json_bounded(std::string_view text, QString* error) {
    if (const size_t at = too_deep_at(text); at != 0) {
        set_error(error, QStringLiteral("JSON nested deeper than %1 levels at byte %2")
                             .arg(MAX_JSON_DEPTH)
                             .arg(at));
        return std::nullopt;
    }
    try {
        return nlohmann::ordered_json::parse(text.begin(), text.end());
    } catch (const nlohmann::ordered_json::parse_error& failure) {
        // The library's own message quotes the text around the fault; only the position is kept.
        set_error(error, QStringLiteral("JSON syntax error at byte %1").arg(failure.byte));
        return std::nullopt;
    }
}

QString keep_unreadable_file_aside(const QString& path, QString* error) {
    return keep_unreadable_file_aside_at(path, QDateTime::currentDateTimeUtc(), error);
}

QString keep_unreadable_file_aside_at(const QString& path, const QDateTime& moment,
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
