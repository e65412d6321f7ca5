#pragma once

// Dotted version numbers with pre-, post- and development-release tags, as the update server
// names them: "3.5.8", "v3.6.0rc1", "3.6.post2", "4.0.dev1".

#include <QString>
#include <QStringList>

#include <compare>
#include <optional>
#include <stdexcept>

namespace ui {

class VersionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Numbers of the scheme have any size: each is kept as its decimal digits without leading zeros
// ("0" for zero) and compared by value.
struct Version {
    QStringList release;  // at least one component
    // Pre-release: "a", "b" or "rc" with its number; empty kind when there is none.
    QString pre_kind;
    QString pre_number = QStringLiteral("0");
    std::optional<QString> post;
    std::optional<QString> dev;

    // Throws VersionError for a text outside the scheme.
    static Version parse(const QString& text);

    // Components without leading zeros, tags in lower case, no leading "v".
    QString normal_form() const;

    // Release numbers numerically (missing trailing components count as zero); a development
    // release before the pre-releases of its release, a < b < rc < the release < post-releases.
    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

}  // namespace ui
