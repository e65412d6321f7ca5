#include "browser/browser_profile.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

#include "browser/log.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace browser {

namespace {

QString cookie_database(const QString& browser_profile) {
    return QDir(browser_profile).filePath(QStringLiteral("Default/Network/Cookies"));
}

// QDir::removeRecursively reports only a boolean; say which path failed.
void remove_tree(const QString& path) {
    if (QFileInfo::exists(path) && !QDir(path).removeRecursively()) {
        throw std::runtime_error("could not remove '" + path.toStdString() + "'");
    }
}

void rename_dir(const QString& from, const QString& to) {
    if (!QDir().rename(from, to)) {
        throw std::runtime_error("could not move '" + from.toStdString() + "' to '" +
                                 to.toStdString() + "'");
    }
}

QString joined_lower(const std::vector<std::string>& arguments) {
    QStringList parts;
    for (const auto& argument : arguments) {
        parts << QString::fromStdString(argument);
    }
    return parts.join(QLatin1Char(' ')).toLower();
}

}  // namespace

QString browser_profile_dir(const QString& profile_dir) {
    return QDir(profile_dir).filePath(QString::fromLatin1(BROWSER_PROFILE_DIR_NAME));
}

void migrate_browser_profile(const QString& profile_dir) {
    const QString target = browser_profile_dir(profile_dir);
    if (QFileInfo::exists(cookie_database(target))) {
        return;
    }
    const QDir profile(profile_dir);
    for (const char* name : {OLD_PERSISTENT_PROFILE_DIR_NAME, OLD_DEFAULT_DIR_NAME}) {
        const QString old_path = profile.filePath(QString::fromLatin1(name));
        if (!QFileInfo(old_path).isDir()) {
            continue;
        }
        log_warning(QStringLiteral("Migrating session from '%1'...").arg(QLatin1String(name)));
        try {
            if (!QDir().mkpath(target)) {
                throw std::runtime_error("could not create '" + target.toStdString() + "'");
            }
            if (qstrcmp(name, OLD_DEFAULT_DIR_NAME) == 0) {
                const QString inner = QDir(target).filePath(QString::fromLatin1(name));
                remove_tree(inner);
                rename_dir(old_path, inner);
            } else if (QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                            QDir::System)) {
                remove_tree(target);
                rename_dir(old_path, target);
            }
        } catch (const std::exception& error) {
            log_error(QStringLiteral("Migration error: %1").arg(QString::fromUtf8(error.what())));
        }
    }
}

bool is_cleanup_candidate_name(const QString& lower_name) {
    if (lower_name.contains(QLatin1String("chrome")) ||
        lower_name.contains(QLatin1String("google"))) {
        return true;
    }
#ifndef _WIN32
    // Debian's browser, and every child of it, is named "chromium".
    return lower_name.contains(QLatin1String("chromium"));
#else
    return false;
#endif
}

void cleanup_orphaned_chrome_processes(const QString& browser_profile_path) {
    const QString given = browser_profile_path.toLower();
    const QString normalized =
        QDir::toNativeSeparators(QDir::cleanPath(browser_profile_path)).toLower();
    log_debug(QStringLiteral("Cleaning up processes locking profile: %1").arg(normalized));
    try {
        const platform::Pid self = platform::current_process_id();
        for (const auto& process : platform::list_processes()) {
            if (process.pid == self) {
                continue;
            }
            const QString name = QString::fromStdString(process.name).toLower();
            if (!is_cleanup_candidate_name(name)) {
                continue;
            }
            const QString command_line = joined_lower(process.arguments);
            const bool holds_profile =
                (!normalized.isEmpty() && command_line.contains(normalized)) ||
                (!given.isEmpty() && command_line.contains(given));
            const bool bare_debugging =
                command_line.contains(QLatin1String("--remote-debugging-port")) &&
                !command_line.contains(QLatin1String("--user-data-dir"));
            if (!holds_profile && !bare_debugging) {
                continue;
            }
            try {
                platform::kill_process(process.pid);
            } catch (const platform::ProcessError& error) {
                if (!error.skippable()) {
                    throw;
                }
            }
        }
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Process cleanup (pre-launch) error: %1")
                      .arg(QString::fromUtf8(error.what())));
    }
}

QString find_chrome_executable() {
    for (const auto& candidate : platform::browser_executable_candidates()) {
        const QString path = QString::fromStdString(candidate);
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return QStringLiteral("chrome");
}

QString resolve_browser_executable(const QString& channel) {
    if (channel.compare(QLatin1String("chrome"), Qt::CaseInsensitive) == 0) {
        return find_chrome_executable();
    }
    return channel;
}

QStringList browser_launch_arguments(quint16 port, const QString& browser_profile_path,
                                     bool headless, bool as_root) {
    QStringList arguments{
        QStringLiteral("--remote-debugging-port=%1").arg(port),
        QStringLiteral("--user-data-dir=%1").arg(browser_profile_path),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--password-store=basic"),
        QStringLiteral("--no-pings"),
        QStringLiteral("--mute-audio"),
        headless ? QStringLiteral("--window-position=-32000,-32000")
                 : QStringLiteral("--start-maximized"),
    };
    if (as_root) {
        arguments << QStringLiteral("--no-sandbox");
    }
    return arguments;
}

}  // namespace browser
