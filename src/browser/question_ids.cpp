#include "browser/question_ids.h"

#include <QRegularExpression>

#include "browser/log.h"
#include "browser/marketplace.h"

namespace browser {

QString normalize_url(const QString& url) {
    QString result = url;
    if (!result.startsWith(QLatin1String("http"))) {
        result = result.startsWith(QLatin1Char('/'))
                     ? marketplace_base_url() + result
                     : marketplace_base_url() + QLatin1Char('/') + result;
    }
    if (result.endsWith(QLatin1Char('/'))) {
        result.chop(1);
    }
    const int query = result.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        result.truncate(query);
    }
    if (result != url) {
        log_debug(QStringLiteral("Normalized URL: '%1' -> '%2'").arg(url, result));
    }
    return result;
}

QString extract_question_id(const QString& url) {
    // Unicode properties: any decimal digit counts, as in the address texts the page renders.
    static const QRegularExpression trailing_number(QStringLiteral("-(\\d+)\\z"),
                                                    QRegularExpression::UseUnicodePropertiesOption);
    const QString normalized = normalize_url(url);
    const auto match = trailing_number.match(normalized);
    if (match.hasMatch()) {
        return match.captured(1);
    }
    QString stripped = normalized;
    while (stripped.endsWith(QLatin1Char('/'))) {
        stripped.chop(1);
    }
    const QStringList pieces = stripped.split(QLatin1Char('/'));
    if (pieces.size() >= 2 &&
        pieces.at(pieces.size() - 2).toLower() == QLatin1String("questions")) {
        return pieces.last();
    }
    if (!pieces.last().isEmpty()) {
        return pieces.last();
    }
    return normalized;
}

}  // namespace browser
