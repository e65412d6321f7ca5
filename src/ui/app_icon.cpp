#include "ui/app_icon.h"

#include <QPixmap>
#include <QString>

// The icon is compiled into this static library; its resources need registering by name (from
// the global namespace, as the macro requires).
static void register_icon_resources() {
    Q_INIT_RESOURCE(app_icon);
}

namespace ui {

QIcon application_icon() {
    register_icon_resources();
    return QIcon(QStringLiteral(":/icons/") + QString::fromLatin1(APPLICATION_ID) +
                 QStringLiteral(".svg"));
}

bool application_icon_drawable() {
    return !application_icon().pixmap(48, 48).isNull();
}

}  // namespace ui
