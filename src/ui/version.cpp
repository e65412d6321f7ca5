/*
 * Parses version texts into numeric parts, prints them in a uniform form and orders them. Parsing
 * stores tags in lower case, which the ranking relies on. Comparison looks at the release numbers
 * first and turns to the tags only when those are equal.
 */
#include "ui/version.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <tuple>

namespace ui {

namespace {

// The pattern lets only digits through, so what fails here is a number too large for int, such as
// 99999999999. The whole text is passed along just for the message.
int parse_component(const QString& digits, const QString& text) {
    bool ok = false;
    const int value = digits.toInt(&ok);
    if (!ok) {
        throw VersionError("Invalid version: '" + text.toStdString() + "'");
    }
    return value;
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
    // Compiled once and anchored at both ends, so trailing text is refused. " V3.6.0RC1.dev2 "
    // gives release 3, 6, 0, kind "rc" with number 1, no post, and dev 2.
    static const QRegularExpression scheme(
        QStringLiteral(
            "^v?(\\d+(?:\\.\\d+)*)(?:(a|b|rc)(\\d+))?(?:\\.post(\\d+))?(?:\\.dev(\\d+))?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = scheme.match(text.trimmed());
    if (!match.hasMatch()) {
        throw VersionError("Invalid version: '" + text.toStdString() + "'");
    }
    Version version;
    for (const QString& part : match.captured(1).split(QLatin1Char('.'))) {
        version.release.append(parse_component(part, text));
    }
    // An optional group that took no part in the match has length 0, which leaves the field at its
    // default.
    if (match.capturedLength(2) > 0) {
        version.pre_kind = match.captured(2).toLower();
        version.pre_number = parse_component(match.captured(3), text);
    }
    if (match.capturedLength(4) > 0) {
        version.post = parse_component(match.captured(4), text);
    }
    if (match.capturedLength(5) > 0) {
        version.dev = parse_component(match.captured(5), text);
    }
    return version;
}

QString Version::normal_form() const {
    QStringList parts;
    for (int component : release) {
        parts << QString::number(component);
    }
    QString text = parts.join(QLatin1Char('.'));
    if (!pre_kind.isEmpty()) {
        text += pre_kind + QString::number(pre_number);
    }
    if (post) {
        text += QStringLiteral(".post") + QString::number(*post);
    }
    if (dev) {
        text += QStringLiteral(".dev") + QString::number(*dev);
    }
    return text;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
    // The shorter list is padded with zeros, so 3.6 equals 3.6.0, and numbers are compared as
    // numbers, so 3.10 is above 3.9.
    const int length = std::max(release.size(), other.release.size());
    for (int i = 0; i < length; ++i) {
        const int mine = i < release.size() ? release[i] : 0;
        const int theirs = i < other.release.size() ? other.release[i] : 0;
        if (mine != theirs) {
            return mine <=> theirs;
        }
    }
    // Tuples compare from left to right: 1.0.dev1 is (-1, 0, -1, 1), 1.0a1 is (0, 1, -1, max), 1.0
    // is (3, 0, -1, max) and 1.0.post1 is (3, 0, 1, max). A missing post sorts below post0, while
    // a missing dev sorts last, so 1.0a1.dev2 comes before 1.0a1.
    const auto key = [](const Version& v) {
        constexpr int none_post = -1;
        constexpr int none_dev = std::numeric_limits<int>::max();
        return std::make_tuple(pre_rank(v), v.pre_kind.isEmpty() ? 0 : v.pre_number,
                               v.post.value_or(none_post), v.dev.value_or(none_dev));
    };
    return key(*this) <=> key(other);
}

}  // namespace ui
