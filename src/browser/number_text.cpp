/*
 * Turns numbers into text without regard to the process locale. Two layouts share to_chars and the
 * spelling of non-finite values: shortest_number_text keeps just enough digits to read the value
 * back, fixed_number_text a given count of decimals. format_hours and format_money fix that count,
 * and settings_number_text picks the form by the JSON type it finds.
 */
#include "browser/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace browser {

namespace {

// "nan", "inf" or "-inf", as both layouts write a value that is not finite.
QString non_finite_text(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("nan");
    }
    return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
}

}  // namespace

// The shortest text that reads back as `value`, laid out as Python's repr lays out a float:
// positional for decimal exponents -4 to 15 (with at least one decimal), scientific otherwise.
QString shortest_number_text(double value) {
    if (!std::isfinite(value)) {
        return non_finite_text(value);
    }
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    const std::string scientific(buffer, end);
    const size_t e = scientific.find('e');
    std::string mantissa = scientific.substr(0, e);
    const int exponent = std::stoi(scientific.substr(e + 1));
    const bool negative = !mantissa.empty() && mantissa[0] == '-';
    std::string digits;
    for (const char c : mantissa) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        }
    }
    std::string out = negative ? "-" : "";
    // digits is the mantissa without sign and point, and exponent says where the point goes.
    // 0.00123 has 123 and -3, so two zeros follow "0."; 1500 has 15 and 3, is padded with two
    // zeros and becomes 1500.0; 12.5 has 125 and 1 and is split after the second digit.
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exponent + 1) {
            out +=
                digits + std::string(static_cast<size_t>(exponent + 1) - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." +
                   digits.substr(static_cast<size_t>(exponent + 1));
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += "." + digits.substr(1);
        }
        const int magnitude = std::abs(exponent);
        out += exponent < 0 ? "e-" : "e+";
        // The exponent has at least two digits: 0.00001 comes out as 1e-05.
        out += (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
    }
    return QString::fromStdString(out);
}

QString fixed_number_text(double value, int decimals) {
    if (!std::isfinite(value)) {
        return non_finite_text(value);
    }
    // to_chars: exact, correctly rounded and independent of the process locale.
    char buffer[400];
    // The largest double has 309 digits before the point, which leaves ample room for the one or
    // two decimals used below. 2.675 with two decimals gives 2.67, because the stored binary value
    // lies just under it.
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals)
            .ptr;
    // to_chars writes no terminating null, so the length has to be passed.
    return QString::fromLatin1(buffer, static_cast<int>(end - buffer));
}

QString format_hours(double hours) {
    return fixed_number_text(hours, 1);
}

QString format_money(double amount) {
    return fixed_number_text(amount, 2);
}

QString settings_number_text(const SettingsRecord& settings, std::string_view key,
                             const QString& fallback) {
    if (!settings.is_object()) {
        return fallback;
    }
    const auto it = settings.find(key);
    if (it == settings.end()) {
        return fallback;
    }
    // Must come first: is_number_integer is also true for unsigned values, and one above the
    // int64_t range would then be read as signed.
    if (it->is_number_unsigned()) {
        return QString::number(it->get<std::uint64_t>());
    }
    if (it->is_number_integer()) {
        return QString::number(it->get<std::int64_t>());
    }
    // A stored 5 has returned above as 5, while 5.0 keeps its decimal.
    if (it->is_number_float()) {
        return shortest_number_text(it->get<double>());
    }
    return fallback;
}

}  // namespace browser
