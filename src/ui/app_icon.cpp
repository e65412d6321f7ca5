#include "ui/app_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ui {

QString application_icon_theme_dir() {
    const QDir program_dir(QCoreApplication::applicationDirPath());
    const QString installed =
        QDir::cleanPath(program_dir.filePath(QStringLiteral("../share/icons/hicolor")));
    const QString file_name = QString::fromLatin1(APPLICATION_ID) + QStringLiteral(".png");
    if (QFileInfo::exists(installed + QStringLiteral("/48x48/apps/") + file_name)) {
        return installed;
    }
    // Like the subject catalogue: the build's own copy serves only a program inside the build
    // tree, so an installed or copied program never reads from a build folder.
    const QString build_tree = QDir::cleanPath(QString::fromUtf8(QBB_BUILD_TREE_DIR));
    const QString program = QDir::cleanPath(program_dir.absolutePath());
    if (!build_tree.isEmpty() &&
        (program == build_tree || program.startsWith(build_tree + QLatin1Char('/')))) {
        return QDir::cleanPath(QString::fromUtf8(QBB_BUILD_ICON_DIR));
    }
    return {};
}

QIcon application_icon(const QString& theme_dir) {
    QIcon icon;
    if (theme_dir.isEmpty()) {
        return icon;
    }
    const QString file_name = QString::fromLatin1(APPLICATION_ID) + QStringLiteral(".png");
    const QDir dir(theme_dir);
    for (const QString& size : dir.entryList({QStringLiteral("*x*")}, QDir::Dirs)) {
        const QString path = dir.filePath(size + QStringLiteral("/apps/") + file_name);
        if (QFileInfo::exists(path)) {
            icon.addFile(path);
        }
    }
    return icon;
}

}  // namespace ui
