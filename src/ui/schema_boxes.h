#pragma once

// A window box's range and first value, taken from the settings schema: the box, the settings
// table and the engine then agree by construction.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <stdexcept>
#include <string>

#include "browser/settings_schema.h"

namespace ui {

inline void take_schema_range(QDoubleSpinBox* spin, const char* key) {
    const browser::settings::NumberRange range = *browser::settings::schema_row(key).range;
    spin->setRange(range.low, range.high);
}

inline void take_schema_range(QSpinBox* spin, const char* key) {
    const browser::settings::NumberRange range = *browser::settings::schema_row(key).range;
    spin->setRange(static_cast<int>(range.low), static_cast<int>(range.high));
}

template <typename Value>
Value schema_window_default(const char* key) {
    return browser::settings::schema_row(key).window_default.get<Value>();
}

inline void take_schema_default(QCheckBox* check, const char* key) {
    check->setChecked(schema_window_default<bool>(key));
}

// The box's choices must already be in it; a default none of them names is a programming error.
inline void take_schema_default(QComboBox* combo, const char* key) {
    const std::string text = schema_window_default<std::string>(key);
    const int index = combo->findText(QString::fromStdString(text), Qt::MatchExactly);
    if (index < 0) {
        throw std::logic_error("no choice '" + text + "' for settings key '" + key + "'");
    }
    combo->setCurrentIndex(index);
}

}  // namespace ui
