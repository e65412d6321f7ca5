#pragma once

#include <QString>
#include <functional>

namespace ui {

// The window's single logging entry point, handed to every tab that reports something.
using LogFunction = std::function<void(const QString&)>;

}  // namespace ui
