#pragma once

#include <QIcon>
#include <QString>

namespace ui {

// The desktop entry, the icon and the AppStream metainfo share this identifier.
inline constexpr char APPLICATION_ID[] = "org.quillorybot.BiddingBot";

// The hicolor icon folder of the program: the installed one beside it (../share/icons/hicolor),
// else, for a program that lives in the build tree, the icons the build rendered. Empty when
// neither exists.
QString application_icon_theme_dir();

// Every size of the program's icon found under `theme_dir` (NxN/apps/<id>.png); a null icon
// when there is none.
QIcon application_icon(const QString& theme_dir);

}  // namespace ui
