/*
 * Checks how the browser's profile is made ready for a launch, using real folders and real
 * processes: older profile folders are moved into place, leftover browsers on the profile are
 * ended, the executable and its arguments are chosen, and password saving is turned off. Folder
 * tests build a small tree in a temporary directory, call the function and read the tree back.
 * Process tests start shell scripts named like browsers and must wait until the name shows before
 * they call the clean-up. Log checks need a LogCapture created before the call they watch.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "common/test_main.h"

#include <chrono>
#include <thread>

#include "browser/browser_profile.h"
#include "browser/testing/log_capture.h"
#include "platform/child_process.h"
#include "platform/process.h"

#include <nlohmann/json.hpp>

using namespace browser;

namespace {

// Creates the missing parent folders first. The file is closed when the function returns, so the
// caller can read or run it straight away.
void write_file(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    // A missing file gives a marker text rather than nothing, so it cannot pass for an empty file
    // and shows up in the failure message.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A stand-in browser: a shell script whose process name is the script's file name.
QString make_fake_executable(const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name);
    // The endless loop keeps the shell alive under the script's name until something kills it.
    write_file(path, "#!/bin/sh\nwhile :; do sleep 1; done\n");
    // The script is started directly by its path, which needs the execute bit.
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Waits until the started process carries `name` (the shell has taken its script's name), so
// the clean-up sees what a browser would show. Gives up after a generous bound.
bool wait_named(platform::Pid pid, const QString& name) {
    // Polls every 10 ms for up to about 20 seconds, since a process that has just been started may
    // not show its final name yet.
    for (int waited = 0; waited < 20000; waited += 10) {
        try {
            if (QString::fromStdString(platform::process_name(pid)) == name) {
                return true;
            }
        } catch (const platform::ProcessError&) {
            // The name can no longer be read, for instance because the process has ended, so
            // waiting longer would not help.
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// Each test makes its own temporary directory, so no fixture is shared between them.
class TestBrowserProfile : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void migration_data();
    void migration();
    void migration_failure_is_logged_and_survived();
    void process_cleanup_data();
    void process_cleanup();
    void process_cleanup_spares_other_users();
    void executable_choice();
    void launch_arguments();
    void password_saving_off_data();
    void password_saving_off();
};

void TestBrowserProfile::migration_data() {
    QTest::addColumn<QStringList>("before");  // files to create, relative to the profile dir
    QTest::addColumn<QStringList>("after");   // path=content that must hold afterwards
    QTest::addColumn<QStringList>("absent");
    // Number of "Migrating session from" warnings expected from one run.
    QTest::addColumn<int>("warnings");

    QTest::newRow("older full profile becomes the browser profile")
        << QStringList{"playwright_persistent_profile/Local State=state"}
        << QStringList{"playwright_profile/Local State=state"}
        << QStringList{"playwright_persistent_profile"} << 1;
    // The folder is replaced as a whole and not merged, so the file that was only in the newer
    // Default is gone afterwards.
    QTest::newRow("older Default replaces the browser profile's Default")
        << QStringList{"Default/Preferences=old", "playwright_profile/Default/Stale=x"}
        << QStringList{"playwright_profile/Default/Preferences=old"}
        << QStringList{"Default", "playwright_profile/Default/Stale"} << 1;
    // Fixes the order of the two moves: the full profile goes first and the separate Default then
    // replaces the one inside it, so "outer" wins over "inner". Each move logs one warning.
    QTest::newRow("both move in one pass")
        << QStringList{"playwright_persistent_profile/Local State=state",
                       "playwright_persistent_profile/Default/Preferences=inner",
                       "Default/Preferences=outer"}
        << QStringList{"playwright_profile/Local State=state",
                       "playwright_profile/Default/Preferences=outer"}
        << QStringList{"playwright_persistent_profile", "Default"} << 2;
    // A browser profile with content is not overwritten. Both folders stay as they are, and the
    // warning is the only effect.
    QTest::newRow("older profile beside a non-empty browser profile only warns")
        << QStringList{"playwright_persistent_profile/Local State=old",
                       "playwright_profile/Local State=new"}
        << QStringList{"playwright_profile/Local State=new",
                       "playwright_persistent_profile/Local State=old"}
        << QStringList{} << 1;
    // With a cookie database in place the profile counts as in use: neither older folder moves and
    // nothing is logged.
    QTest::newRow("an existing cookie database stops the migration")
        << QStringList{"playwright_profile/Default/Network/Cookies=db",
                       "playwright_persistent_profile/Local State=old", "Default/Preferences=old"}
        << QStringList{"playwright_persistent_profile/Local State=old", "Default/Preferences=old",
                       "playwright_profile/Default/Network/Cookies=db"}
        << QStringList{} << 0;
}

void TestBrowserProfile::migration() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, absent);
    QFETCH(int, warnings);
    QTemporaryDir dir;
    for (const QString& entry : before) {
        // Each entry splits at "=" into path and content, so neither part may contain that
        // character.
        const auto parts = entry.split('=');
        write_file(dir.filePath(parts[0]), parts[1].toUtf8());
    }
    testing::LogCapture log;
    migrate_browser_profile(dir.path());
    for (const QString& entry : after) {
        const auto parts = entry.split('=');
        QCOMPARE(read_file(dir.filePath(parts[0])), parts[1].toUtf8());
    }
    for (const QString& path : absent) {
        QVERIFY2(!QFileInfo::exists(dir.filePath(path)), qPrintable(path));
    }
    int seen = 0;
    for (const QString& line : log.records()) {
        // A match adds 1, so seen ends as the number of matching lines.
        seen += line.contains(" - WARNING - Migrating session from '");
    }
    QCOMPARE(seen, warnings);
    QVERIFY(!log.contains("Migration error"));

    // While the cookie database is still missing, the next session looks again.
    if (!QFileInfo::exists(dir.filePath("playwright_profile/Default/Network/Cookies")) &&
        QFileInfo::exists(dir.filePath("playwright_persistent_profile"))) {
        // Only the row with two full profiles side by side gets here. The log is emptied so that
        // the first run's warning cannot satisfy the check below.
        log.clear();
        migrate_browser_profile(dir.path());
        QVERIFY(log.contains("Migrating session from 'playwright_persistent_profile'..."));
    }
}

void TestBrowserProfile::migration_failure_is_logged_and_survived() {
    QTemporaryDir dir;
    // A plain file where the browser profile directory belongs: nothing can be moved into it.
    write_file(dir.filePath("playwright_profile"), "not a directory");
    write_file(dir.filePath("Default/Preferences"), "old");
    testing::LogCapture log;
    // The failure must end up in the log and not as an exception, which would fail the test here.
    migrate_browser_profile(dir.path());
    QVERIFY(log.contains(" - ERROR - Migration error: "));
    // The older data must still be in its old place after the failed move.
    QCOMPARE(read_file(dir.filePath("Default/Preferences")), QByteArray("old"));
}

// A process is ended only when its name is chrome or chromium and its --user-data-dir is exactly
// the given profile. The rows vary one of the two at a time.
void TestBrowserProfile::process_cleanup_data() {
    QTest::addColumn<QString>("name");
    // {profile} stands for the browser profile path, {PROFILE} for it in capitals, {unclean} for
    // it with doubled separators and "." parts.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("killed");

    QTest::newRow("chrome on the profile")
        << "chrome" << QStringList{"--user-data-dir={profile}"} << true;
    // Doubled separators, "." parts and a trailing separator must not hide that this is the same
    // folder.
    QTest::newRow("chromium on the profile, unnormalised")
        << "chromium" << QStringList{"--user-data-dir={unclean}"} << true;
    // Here the whole command line arrives as a single argument. The profile path contains a space
    // itself, so cutting at the first blank would lose part of it.
    QTest::newRow("browser child, joined command line")
        << "chromium"
        << QStringList{"/usr/lib/chromium/chromium --type=renderer --user-data-dir={profile} "
                       "--lang=en-US"}
        << true;
    // No further option follows, so the path runs to the end of the text.
    QTest::newRow("browser child, joined, profile last")
        << "chromium"
        << QStringList{"/usr/lib/chromium/chromium --type=zygote --user-data-dir={profile}"}
        << true;
#ifdef _WIN32
    QTest::newRow("chrome on the profile, other case")
        << "chrome" << QStringList{"--user-data-dir={PROFILE}"} << true;
#else
    // Another folder on a case-sensitive file system: another profile's browser.
    QTest::newRow("chromium on the profile, other case")
        << "chromium" << QStringList{"--user-data-dir={PROFILE}"} << false;
#endif
    // The path merely begins with the profile's path; a plain prefix test would end this browser
    // too.
    QTest::newRow("chrome on a folder beside the profile")
        << "chrome" << QStringList{"--user-data-dir={profile}2"} << false;
    // A subfolder of the profile is a different user data folder and must not match either.
    QTest::newRow("chrome on a folder inside the profile")
        << "chrome" << QStringList{"--user-data-dir={profile}/Default"} << false;
    // The profile's path appears, but in another option; only --user-data-dir decides.
    QTest::newRow("chrome naming the profile elsewhere")
        << "chrome" << QStringList{"--remote-debugging-port=9333", "--disk-cache-dir={profile}"}
        << false;
    // An open debugging port alone is no reason to end a browser, since it may belong to someone's
    // own session.
    QTest::newRow("bare debugging chrome")
        << "google-chrome" << QStringList{"--remote-debugging-port=9333"} << false;
    QTest::newRow("debugging chrome on another profile")
        << "chrome" << QStringList{"--remote-debugging-port=9333", "--user-data-dir=/elsewhere"}
        << false;
    // The folder matches but the process name does not, so it is spared.
    QTest::newRow("edge on the profile")
        << "msedge" << QStringList{"--user-data-dir={profile}"} << false;
    QTest::newRow("bare debugging edge")
        << "msedge" << QStringList{"--remote-debugging-port=9333"} << false;
    QTest::newRow("another program on the profile")
        << "editor" << QStringList{"--user-data-dir={profile}"} << false;
}

void TestBrowserProfile::process_cleanup() {
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(bool, killed);
    QTemporaryDir dir;
    // The space in the folder name is there for the joined command lines. The folder is never
    // created, so the match has to work for a path that does not exist.
    const QString profile = dir.filePath("Profile Dir/playwright_profile");
    const QString unclean = dir.path() + "//Profile Dir/./playwright_profile/";
    const QString executable = make_fake_executable(dir.path(), name);
    std::vector<std::string> args;
    // Taken by value, because the placeholders are replaced in place and the row's own list stays
    // unchanged.
    for (QString argument : arguments) {
        argument.replace("{profile}", profile)
            .replace("{PROFILE}", profile.toUpper())
            .replace("{unclean}", unclean);
        args.push_back(argument.toStdString());
    }
    auto child = platform::ChildProcess::start(executable.toStdString(), args,
                                               dir.filePath("out.log").toStdString());
    // Without this wait the clean-up could run before the name appears, and a browser that should
    // be ended would be passed over.
    QVERIFY(wait_named(child.pid(), name));

    testing::LogCapture log;
    // Gets the clean form of the path in every row; only the process's arguments vary.
    cleanup_orphaned_chrome_processes(profile);
    // The kill is sent before the clean-up returns; a second is ample for it to land.
    QCOMPARE(child.wait_for_exit(killed ? 10000 : 1000), killed);
    QVERIFY(!log.contains("Process cleanup (pre-launch) error"));
    child.kill();
}

void TestBrowserProfile::process_cleanup_spares_other_users() {
#ifdef _WIN32
    QSKIP("Starting a process as another user needs that user's password here.");
#else
    if (!platform::running_as_root()) {
        QSKIP("Starting a process as another user needs root.");
    }
    QTemporaryDir dir;
    // The other user must be able to reach and run the stand-in browser.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
    const QString profile = dir.filePath("playwright_profile");
    const QString executable = make_fake_executable(dir.path(), "chromium");
    // Others need read access as well as execute, because the shell opens the script as that user.
    QFile::setPermissions(executable, QFile::permissions(executable) | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
    const std::string profile_argument = ("--user-data-dir=" + profile).toStdString();
    // Both on our profile folder, one of them run by nobody.
    auto strangers = platform::ChildProcess::start(
        "setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", executable.toStdString(),
         "--remote-debugging-port=9222", profile_argument},
        dir.filePath("other.log").toStdString());
    auto ours = platform::ChildProcess::start(executable.toStdString(), {profile_argument},
                                              dir.filePath("ours.log").toStdString());
    // setpriv replaces itself with the script, so the same process id takes on the name chromium
    // once the user has been switched.
    QVERIFY(wait_named(strangers.pid(), "chromium"));
    QVERIFY(wait_named(ours.pid(), "chromium"));

    cleanup_orphaned_chrome_processes(profile);
    // Checked first: our browser's end proves that the clean-up did its work, so the other one's
    // survival below means it was spared and not just missed.
    QVERIFY(ours.wait_for_exit(10000));
    QVERIFY2(!strangers.wait_for_exit(1000), "another user's browser was ended");
    // The test runs as root and can therefore end the other user's process itself.
    strangers.kill();
#endif
}

void TestBrowserProfile::executable_choice() {
    QTemporaryDir dir;
    const QByteArray saved_path = qgetenv("PATH");
    // The search path holds only the empty temporary directory, so a browser installed on the
    // machine cannot change the result.
    qputenv("PATH", dir.path().toUtf8());
    // With nothing found the plain name comes back, not an empty string.
    QCOMPARE(find_chrome_executable(), QStringLiteral("chrome"));
    // The channel name is matched without regard to case and leads to the same search.
    QCOMPARE(resolve_browser_executable("Chrome"), QStringLiteral("chrome"));
    const QString chromium = make_fake_executable(dir.path(), "chromium");
    // Once a chromium is on the search path, its full path is returned instead of the bare name.
    QCOMPARE(find_chrome_executable(), chromium);
    QCOMPARE(resolve_browser_executable("CHROME"), chromium);
    // Any other channel is the executable itself, looked up by the system.
    QCOMPARE(resolve_browser_executable("msedge"), QStringLiteral("msedge"));
    QCOMPARE(resolve_browser_executable("/opt/b/browser"), QStringLiteral("/opt/b/browser"));
    // PATH belongs to the whole process, so the tests after this one need it back.
    qputenv("PATH", saved_path);
}

void TestBrowserProfile::launch_arguments() {
    // Lists are compared element by element, so the order counts too. The port and the profile
    // path are the two values filled in from the call.
    const QStringList common{"--remote-debugging-port=9222",
                             "--user-data-dir=/p/playwright_profile",
                             "--no-first-run",
                             "--no-default-browser-check",
                             "--password-store=basic",
                             "--no-pings",
                             "--mute-audio"};
    // The third argument puts the window far off the screen; without it the window starts
    // maximized, so the two options never appear together in these cases.
    QCOMPARE(browser_launch_arguments(9222, "/p/playwright_profile", true, false),
             (common + QStringList{"--window-position=-32000,-32000"}));
    QCOMPARE(browser_launch_arguments(9222, "/p/playwright_profile", false, false),
             (common + QStringList{"--start-maximized"}));
    // The fourth argument adds --no-sandbox at the very end and changes nothing else.
    QCOMPARE(browser_launch_arguments(9222, "/p/playwright_profile", false, true),
             (common + QStringList{"--start-maximized", "--no-sandbox"}));
}

// The generated code needs only the class declaration above, so the two password tests can be
// defined after this point.
QBB_TEST_GUILESS_MAIN(TestBrowserProfile)
#include "tst_browser_profile.moc"

void TestBrowserProfile::password_saving_off_data() {
    QTest::addColumn<QByteArray>("before");  // empty: no Preferences file yet
    // False where the text is not a JSON object; such a file must be set aside and not merged.
    QTest::addColumn<bool>("readable");
    QTest::newRow("no file") << QByteArray() << true;
    // Both password settings are on, next to a language and a profile name that have to survive.
    QTest::newRow("the browser's own file")
        << QByteArray(R"({"credentials_enable_service":true,"intl":{"accept_languages":"de"},)"
                      R"("profile":{"name":"Tutor","password_manager_enabled":true}})")
        << true;
    QTest::newRow("cut short") << QByteArray(R"({"profile":{"name":"Tu)") << false;
    // Valid JSON, but there is no object to merge into, so it is treated like the broken text
    // above.
    QTest::newRow("not an object") << QByteArray("[1, 2]") << false;
}

void TestBrowserProfile::password_saving_off() {
    QFETCH(QByteArray, before);
    QFETCH(bool, readable);
    QTemporaryDir dir;
    const QString browser_profile = dir.filePath("playwright_profile");
    const QString path = browser_profile + "/Default/Preferences";
    // In the "no file" row not even the folders exist, so the call has to create them too.
    if (!before.isEmpty()) {
        write_file(path, before);
    }
    // An empty string means success, and that is expected for the unreadable rows as well.
    QCOMPARE(prepare_browser_preferences(browser_profile), QString());

    // With exceptions turned off, broken text gives a value that is not an object, which the next
    // check catches.
    const auto after = nlohmann::json::parse(read_file(path).toStdString(), nullptr, false);
    QVERIFY(after.is_object());
    // The fallback is true, so a missing key fails just like one that is still on.
    QCOMPARE(after.value("credentials_enable_service", true), false);
    QCOMPARE(after.value("credentials_enable_autosignin", true), false);
    QVERIFY(after.contains("profile"));
    QCOMPARE(after["profile"].value("password_manager_enabled", true), false);
    QCOMPARE(after["profile"].value("password_manager_leak_detection", true), false);

    // The copy's name has a varying ending, so it is found by pattern.
    const QStringList kept =
        QDir(browser_profile + "/Default").entryList({"Preferences.unreadable-*"}, QDir::Files);
    if (readable && !before.isEmpty()) {
        // The browser's other settings survive the merge.
        const auto original = nlohmann::json::parse(before.toStdString());
        QCOMPARE(after["intl"], original["intl"]);
        QCOMPARE(after["profile"]["name"], original["profile"]["name"]);
    }
    if (readable) {
        QVERIFY(kept.isEmpty());
    } else {
        // The unreadable file is kept byte for byte beside the new one.
        QCOMPARE(kept.size(), 1);
        // Compares the bytes with what was written before the call, so nothing of the old file is
        // lost.
        QCOMPARE(read_file(browser_profile + "/Default/" + kept.first()), before);
    }
}
