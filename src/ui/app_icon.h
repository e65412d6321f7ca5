#pragma once

#include <QIcon>

namespace ui {

// The desktop entry, the icon and the AppStream metainfo share this identifier.
inline constexpr char APPLICATION_ID[] = "org.quillorybot.BiddingBot";

// The program's own icon (its SVG compiled into the program, the same picture the desktop
// package installs in the icon theme), for the application, the window and the tray.
QIcon application_icon();

// Whether the icon can be drawn here: Qt draws SVG through a plugin that may be missing.
bool application_icon_drawable();

}  // namespace ui
