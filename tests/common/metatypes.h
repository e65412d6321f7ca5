#pragma once

// Qt meta-type declarations for the value types many test files put in data tables. A type may be
// declared once per compile unit, and a group test binary compiles several files as one unit, so
// each such type is declared here only.

#include <QMetaType>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

Q_DECLARE_METATYPE(nlohmann::ordered_json)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<double>)
