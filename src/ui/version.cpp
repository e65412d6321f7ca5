#include "ui/version.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace ui {

namespace {

// The digits of a number without leading zeros.
QString parse_component(const QString& digits) {
    int first = 0;
    while (first + 1 < digits.size() && digits.at(first) == QLatin1Char('0')) {
        ++first;
    }
    return digits.mid(first);
}

// Two numbers in that form: the longer is the greater, else the digits decide.
std::strong_ordering compare_numbers(const QString& a, const QString& b) {
    if (a.size() != b.size()) {
        return a.size() <=> b.size();
    }
    const int order = QString::compare(a, b);
    return order <=> 0;
}

// Only ASCII letters change: the scheme's keywords are ASCII, and a letter that merely folds to
// one (the long s in "poſt") is not a keyword.
QString ascii_lower(QString text) {
    for (QChar& c : text) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            c = QChar(c.unicode() + ('a' - 'A'));
        }
    }
    return text;
}

// The order of the tags: -1 for a development-only release, the tag's rank, 3 for none.
int pre_rank(const Version& v) {
    if (v.pre_kind.isEmpty()) {
        // A development tag on a post-release does not lower the rank: 1.0.dev1 gets -1, but
        // 1.0.post1.dev1 gets 3.
        return !v.post && v.dev ? -1 : 3;
    }
    if (v.pre_kind == QLatin1String("a")) {
        return 0;
    }
    if (v.pre_kind == QLatin1String("b")) {
        return 1;
    }
    return 2;
}

}  // namespace

Version Version::parse(const QString& text) {
    // Case-sensitive on a text lowered in ASCII only; \d without Unicode properties is [0-9].
    static const QRegularExpression scheme(QStringLiteral(
        "^v?(\\d+(?:\\.\\d+)*)(?:(a|b|rc)(\\d+))?(?:\\.post(\\d+))?(?:\\.dev(\\d+))?$"));
    const QRegularExpressionMatch match = scheme.match(ascii_lower(text.trimmed()));
    if (!match.hasMatch()) {
        throw VersionError("Invalid version: '" + text.toStdString() + "'");
    }
    Version version;
    for (const QString& part : match.captured(1).split(QLatin1Char('.'))) {
        version.release.append(parse_component(part));
    }
    if (match.capturedLength(2) > 0) {
        version.pre_kind = match.captured(2);
        version.pre_number = parse_component(match.captured(3));
    }
    if (match.capturedLength(4) > 0) {
        version.post = parse_component(match.captured(4));
    }
    if (match.capturedLength(5) > 0) {
        version.dev = parse_component(match.captured(5));
    }
    return version;
}

QString Version::normal_form() const {
    QString text = release.join(QLatin1Char('.'));
    if (!pre_kind.isEmpty()) {
        text += pre_kind + pre_number;
    }
    if (post) {
        text += QStringLiteral(".post") + *post;
    }
    if (dev) {
        text += QStringLiteral(".dev") + *dev;
    }
    return text;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
    const QString zero = QStringLiteral("0");
    const int length = std::max(release.size(), other.release.size());
    for (int i = 0; i < length; ++i) {
        const auto order = compare_numbers(i < release.size() ? release[i] : zero,
                                           i < other.release.size() ? other.release[i] : zero);
        if (order != 0) {
            return order;
        }
    }
    if (const auto order = pre_rank(*this) <=> pre_rank(other); order != 0) {
        return order;
    }
    if (!pre_kind.isEmpty()) {
        if (const auto order = compare_numbers(pre_number, other.pre_number); order != 0) {
            return order;
        }
    }
    // No post-release comes before any; no development release after every one.
    if (post.has_value() != other.post.has_value()) {
        return post.has_value() <=> other.post.has_value();
    }
    if (post) {
        if (const auto order = compare_numbers(*post, *other.post); order != 0) {
            return order;
        }
    }
    if (dev.has_value() != other.dev.has_value()) {
        return other.dev.has_value() <=> dev.has_value();
    }
    return dev ? compare_numbers(*dev, *other.dev) : std::strong_ordering::equal;
}

}  // namespace ui
