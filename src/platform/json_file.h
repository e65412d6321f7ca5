#pragma once

// Reading JSON from outside the program safely, and keeping a file that cannot be read.

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace platform {

inline constexpr int MAX_JSON_DEPTH = 64;

// Parses JSON, refusing a document nested deeper than MAX_JSON_DEPTH while parsing (a deep one
// would overflow the stack when copied, dumped or destroyed). nullopt and `error` set on failure
// (the error names a byte position only, never quotes the text: it may hold a secret).
// A number literal beyond every double's range ("1e309") fails the whole text, or, with
// AsInfinity, reads as an infinity of its sign, so its reader can refuse that value alone.
enum class NumberOverflow { Fails, AsInfinity };
std::optional<nlohmann::ordered_json> parse_json_bounded(
    std::string_view text, QString* error = nullptr,
    NumberOverflow overflow = NumberOverflow::Fails);

// Moves an unreadable file aside as "<name>.unreadable-<timestamp>" in the same folder, never
// overwriting an earlier kept copy (a suffix is added when the name is taken). Returns the kept
// copy's path, or an empty string (and `error`) when the move failed. The time stamp is UTC,
// "yyyyMMdd-HHmmss"; a taken name gets "-2", "-3", ...
QString keep_unreadable_file_aside(const QString& path, QString* error = nullptr);
namespace detail {
// The same at a given moment, so that the tests can take a name twice.
QString keep_unreadable_file_aside_at(const QString& path, const QDateTime& moment,
                                      QString* error = nullptr);
}  // namespace detail

}  // namespace platform
