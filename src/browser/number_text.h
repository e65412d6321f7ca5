#pragma once

// Numbers as reasons, logs and the settings record print them, independent of the process
// locale.

#include <QString>
#include <string_view>

#include "browser/settings.h"

namespace browser {

// Hours as reasons and logs print them: one decimal ("20.0", "-3.5", "inf").
QString format_hours(double hours);
// Dollars as reasons print them: two decimals ("9.99").
QString format_money(double amount);
// A JSON number as the settings record holds it: an integer without decimals ("24"), a
// floating-point value in its shortest round-trip form with at least one decimal ("24.5",
// "24.0", "1e+16"). Anything else gives `fallback`.
QString settings_number_text(const SettingsRecord& settings, std::string_view key,
                             const QString& fallback);

// `value` correctly rounded to `decimals` places ("nan", "inf", "-inf" for those).
QString fixed_number_text(double value, int decimals);
// The shortest text that reads back as `value`: positional for decimal exponents -4 to 15 with
// at least one decimal ("0.0001", "24.0"), scientific with a signed two-digit exponent otherwise
// ("1.5e-05", "1e+16"); "nan", "inf", "-inf" for those.
QString shortest_number_text(double value);

}  // namespace browser
