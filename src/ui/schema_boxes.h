#pragma once

// A window box's range and first value, taken from the settings schema: the box, the settings
// table and the engine then agree by construction.

#include <QDoubleSpinBox>
#include <QSpinBox>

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

}  // namespace ui
