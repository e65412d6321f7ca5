/*
 * Gets a browser profile folder and a command line ready for launching Chrome or Chromium. It
 * moves sessions over from older folder layouts, turns password saving off in the preferences,
 * ends browsers still holding the profile, and finds the executable and its arguments. The
 * functions share no variables and meet only in the profile folder. Migration has to come before
 * the preferences are written, since writing them creates a Default folder in the target, and a
 * target that is not empty no longer takes over an old persistent profile. Failures are logged
 * here and not thrown to the caller.
 */
#include "browser/browser_profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>

#include "browser/log.h"
#include "platform/atomic_file.h"
#include "platform/json_file.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace browser {

namespace {

// Where Chromium keeps its cookies inside a user data folder. migrate_browser_profile takes this
// file as the sign that a session is already in place.
QString cookie_database(const QString& browser_profile) {
    return QDir(browser_profile).filePath(QStringLiteral("Default/Network/Cookies"));
}

// QDir::removeRecursively reports only a boolean; say which path failed.
void remove_tree(const QString& path) {
    // A path that does not exist counts as removed, so callers need no check of their own.
    if (QFileInfo::exists(path) && !QDir(path).removeRecursively()) {
        throw std::runtime_error("could not remove '" + path.toStdString() + "'");
    }
}

// QDir::rename does not replace an existing folder, so callers clear the destination first. The
// exception, like the one from remove_tree, is caught in migrate_browser_profile.
void rename_dir(const QString& from, const QString& to) {
    if (!QDir().rename(from, to)) {
        throw std::runtime_error("could not move '" + from.toStdString() + "' to '" +
                                 to.toStdString() + "'");
    }
}

// Profile folders compare as the file system does: exactly, except on Windows.
constexpr Qt::CaseSensitivity kPathCase =
#ifdef _WIN32
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

// Makes two spellings of a folder comparable as text: "/data//p1/" becomes "/data/p1". The disk is
// not consulted, so symbolic links stay unresolved, and an empty path stays empty.
QString normalized_path(const QString& path) {
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// The profile folders a command line names with --user-data-dir=. The browser's children show
// their command line as one space-joined text: there a value runs to the next " --", since a
// folder may hold spaces.
QStringList user_data_dirs(const std::vector<std::string>& arguments) {
    static const QString flag = QStringLiteral("--user-data-dir=");
    QStringList dirs;
    for (const auto& argument : arguments) {
        const QString text = QString::fromStdString(argument);
        int from = 0;
        for (;;) {
            const int at = text.indexOf(flag, from, Qt::CaseInsensitive);
            if (at < 0) {
                break;
            }
            // The flag counts only at the start of an argument or after a space. Inside another
            // word it is passed over, and moving on by one character keeps the loop from finding
            // the same place again.
            if (at > 0 && text.at(at - 1) != QLatin1Char(' ')) {
                from = at + 1;
                continue;
            }
            const int start = at + flag.size();
            // An argument that begins with the flag holds nothing but its value, so the value runs
            // to the end even if it contains " --". In joined text such as "chrome
            // --user-data-dir=/data/my tutor --lang=en" it stops before " --lang" and gives
            // "/data/my tutor".
            int end = at == 0 ? -1 : text.indexOf(QLatin1String(" --"), start);
            if (end < 0) {
                end = text.size();
            }
            QString value = text.mid(start, end - start);
            // One pair of surrounding quotes is taken off, as a joined command line may quote a
            // folder with spaces. The size check keeps a lone quote from counting as both ends.
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
                value.endsWith(QLatin1Char('"'))) {
                value = value.mid(1, value.size() - 2);
            }
            dirs << value;
            // Goes on at the space before the next option, so a second flag there still has the
            // space the check above asks for.
            from = end;
        }
    }
    return dirs;
}

}  // namespace

QString browser_profile_dir(const QString& profile_dir) {
    return QDir(profile_dir).filePath(QString::fromLatin1(BROWSER_PROFILE_DIR_NAME));
}

// Returns an empty string on success, otherwise the message that was also logged. Call it while no
// browser uses the profile: a running Chrome holds its preferences in memory and writes them back
// over the file.
QString prepare_browser_preferences(const QString& browser_profile_path) {
    const QString folder = QDir(browser_profile_path).filePath(QStringLiteral("Default"));
    const QString path = QDir(folder).filePath(QStringLiteral("Preferences"));
    const auto fail = [](const QString& message) {
        log_error(
            QStringLiteral("Could not turn the browser's password saving off: %1").arg(message));
        return message;
    };
    if (!QDir().mkpath(folder)) {
        return fail(QStringLiteral("cannot create '%1'").arg(folder));
    }
    // Starts as an empty object for a new profile. An existing file replaces it whole, so every
    // setting not touched below is kept.
    nlohmann::ordered_json preferences = nlohmann::ordered_json::object();
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // Replacing a file that merely could not be opened would lose it.
            return fail(QStringLiteral("cannot read '%1': %2").arg(path, file.errorString()));
        }
        const QByteArray bytes = file.readAll();
        // Closed before the file may be moved or replaced, which Windows generally refuses while
        // it is open.
        file.close();
        std::optional<nlohmann::ordered_json> read =
            platform::parse_json_bounded(std::string_view(bytes.constData(), bytes.size()));
        // Anything but an object goes aside as well, because setting a key by name on an array or
        // a number would throw.
        if (read && read->is_object()) {
            preferences = std::move(*read);
        } else {
            QString error;
            const QString kept = platform::keep_unreadable_file_aside(path, &error);
            // If the old file could not be kept, stop here; the write below would replace it.
            if (kept.isEmpty()) {
                return fail(
                    QStringLiteral("cannot keep the unreadable '%1' aside: %2").arg(path, error));
            }
            log_warning(QStringLiteral("The browser's unreadable preferences were kept as '%1'.")
                            .arg(kept));
        }
    }
    preferences["credentials_enable_service"] = false;
    preferences["credentials_enable_autosignin"] = false;
    // A missing "profile" is created as null by operator[], and one of another type cannot take
    // the keys below; both become an empty object.
    if (!preferences["profile"].is_object()) {
        preferences["profile"] = nlohmann::ordered_json::object();
    }
    preferences["profile"]["password_manager_enabled"] = false;
    preferences["profile"]["password_manager_leak_detection"] = false;
    // Written compactly, with invalid UTF-8 replaced so that one bad string does not make dump
    // throw.
    const std::string text =
        preferences.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const QString error = platform::write_file_atomically(
        path, QByteArray(text.data(), static_cast<int>(text.size())));
    if (!error.isEmpty()) {
        return fail(QStringLiteral("cannot write '%1': %2").arg(path, error));
    }
    return {};
}

void migrate_browser_profile(const QString& profile_dir) {
    const QString target = browser_profile_dir(profile_dir);
    // With cookies already in the new folder nothing is moved, so later calls do not overwrite the
    // session in use.
    if (QFileInfo::exists(cookie_database(target))) {
        return;
    }
    const QDir profile(profile_dir);
    // Each old folder is tried on its own: a failure is logged and the loop goes on with the next
    // one.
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
                // The old default folder goes inside the target under its own name, and a folder
                // already there is removed first because the rename would fail on it.
                remove_tree(inner);
                rename_dir(old_path, inner);
            } else if (QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                            QDir::System)) {
                // The old persistent folder becomes the target itself, so the empty folder made by
                // mkpath has to go first. Hidden and system entries count in the check above, so a
                // target holding only those is left alone.
                remove_tree(target);
                rename_dir(old_path, target);
            }
        } catch (const std::exception& error) {
            log_error(QStringLiteral("Migration error: %1").arg(QString::fromUtf8(error.what())));
        }
    }
}

// A first filter by name, which must already be in lower case. The match is loose on purpose of
// speed only in the sense that cleanup_orphaned_chrome_processes still compares the profile folder
// before it ends a process.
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
    const QString profile = normalized_path(browser_profile_path);
    log_debug(QStringLiteral("Cleaning up processes locking profile: %1")
                  .arg(QDir::toNativeSeparators(profile)));
    try {
        // This program's own process is left out of the search, whatever its name or arguments.
        const platform::Pid self = platform::current_process_id();
        for (const auto& process : platform::list_processes()) {
            // Only our own browsers: those of this user that hold this very profile folder.
            // Another user's browser, or one without a profile folder of ours, is left alone.
            if (process.pid == self || !process.same_user || profile.isEmpty()) {
                continue;
            }
            const QString name = QString::fromStdString(process.name).toLower();
            if (!is_cleanup_candidate_name(name)) {
                continue;
            }
            const QStringList dirs = user_data_dirs(process.arguments);
            // A process without the flag gives an empty list, for which any_of is false, so it is
            // left running.
            const bool holds_profile =
                std::any_of(dirs.begin(), dirs.end(), [&](const QString& dir) {
                    return normalized_path(dir).compare(profile, kPathCase) == 0;
                });
            if (!holds_profile) {
                continue;
            }
            try {
                // The list is a snapshot, so a process may be gone by now, for example a child of
                // a browser ended a moment ago. A skippable error moves on to the next process;
                // others break off the loop.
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

// The first candidate that exists as a file wins, so the order of the list is the order of
// preference. If none exists the bare name "chrome" is returned, which is not a checked path.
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
    // Only "chrome", in any letter case, starts the search. Other text, such as
    // "/usr/bin/chromium", is returned as it is, without checking that it exists.
    if (channel.compare(QLatin1String("chrome"), Qt::CaseInsensitive) == 0) {
        return find_chrome_executable();
    }
    return channel;
}

// The port picks how the browser is controlled: 9222 gives "--remote-debugging-port=9222", and no
// port gives the pipe, which opens no network port. The profile flag must keep its spelling, as
// user_data_dirs looks for the same text to find browsers that hold the profile.
QStringList browser_launch_arguments(std::optional<quint16> port,
                                     const QString& browser_profile_path, bool headless,
                                     bool as_root) {
    // The headless case passes no headless flag: the window is an ordinary one placed far off the
    // screen. The basic password store keeps Chrome away from the desktop's keyring on Linux.
    QStringList arguments{
        port ? QStringLiteral("--remote-debugging-port=%1").arg(*port)
             : QStringLiteral("--remote-debugging-pipe"),
        QStringLiteral("--user-data-dir=%1").arg(browser_profile_path),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--password-store=basic"),
        QStringLiteral("--no-pings"),
        QStringLiteral("--mute-audio"),
        headless ? QStringLiteral("--window-position=-32000,-32000")
                 : QStringLiteral("--start-maximized"),
    };
    // Chrome on Linux refuses to start as root while its sandbox is on, so the flag is added for
    // that case alone.
    if (as_root) {
        arguments << QStringLiteral("--no-sandbox");
    }
    return arguments;
}

}  // namespace browser
