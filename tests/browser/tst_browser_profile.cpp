#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

#include "browser/browser_profile.h"
#include "browser/testing/log_capture.h"
#include "platform/child_process.h"
#include "platform/process.h"

using namespace browser;

namespace {

void write_file(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A stand-in browser: a shell script whose process name is the script's file name.
QString make_fake_executable(const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name);
    write_file(path, "#!/bin/sh\nwhile :; do sleep 1; done\n");
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

bool wait_dead(platform::ChildProcess& child, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (child.has_exited()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return child.has_exited();
}

}  // namespace

class TestBrowserProfile : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void migration_data();
    void migration();
    void migration_failure_is_logged_and_survived();
    void process_cleanup_data();
    void process_cleanup();
    void executable_choice();
    void launch_arguments();
};

void TestBrowserProfile::migration_data() {
    QTest::addColumn<QStringList>("before");  // files to create, relative to the profile dir
    QTest::addColumn<QStringList>("after");   // path=content that must hold afterwards
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<int>("warnings");

    QTest::newRow("older full profile becomes the browser profile")
        << QStringList{"playwright_persistent_profile/Local State=state"}
        << QStringList{"playwright_profile/Local State=state"}
        << QStringList{"playwright_persistent_profile"} << 1;
    QTest::newRow("older Default replaces the browser profile's Default")
        << QStringList{"Default/Preferences=old", "playwright_profile/Default/Stale=x"}
        << QStringList{"playwright_profile/Default/Preferences=old"}
        << QStringList{"Default", "playwright_profile/Default/Stale"} << 1;
    QTest::newRow("both move in one pass")
        << QStringList{"playwright_persistent_profile/Local State=state",
                       "playwright_persistent_profile/Default/Preferences=inner",
                       "Default/Preferences=outer"}
        << QStringList{"playwright_profile/Local State=state",
                       "playwright_profile/Default/Preferences=outer"}
        << QStringList{"playwright_persistent_profile", "Default"} << 2;
    QTest::newRow("older profile beside a non-empty browser profile only warns")
        << QStringList{"playwright_persistent_profile/Local State=old",
                       "playwright_profile/Local State=new"}
        << QStringList{"playwright_profile/Local State=new",
                       "playwright_persistent_profile/Local State=old"}
        << QStringList{} << 1;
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
        seen += line.contains(" - WARNING - Migrating session from '");
    }
    QCOMPARE(seen, warnings);
    QVERIFY(!log.contains("Migration error"));

    // While the cookie database is still missing, the next session looks again.
    if (!QFileInfo::exists(dir.filePath("playwright_profile/Default/Network/Cookies")) &&
        QFileInfo::exists(dir.filePath("playwright_persistent_profile"))) {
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
    migrate_browser_profile(dir.path());
    QVERIFY(log.contains(" - ERROR - Migration error: "));
    QCOMPARE(read_file(dir.filePath("Default/Preferences")), QByteArray("old"));
}

void TestBrowserProfile::process_cleanup_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");  // {profile} stands for the browser profile path
    QTest::addColumn<bool>("killed");

    QTest::newRow("chrome on the profile")
        << "chrome" << QStringList{"--user-data-dir={profile}"} << true;
    QTest::newRow("chromium on the profile, other case")
        << "chromium" << QStringList{"--user-data-dir={PROFILE}"} << true;
    QTest::newRow("bare debugging chrome")
        << "google-chrome" << QStringList{"--remote-debugging-port=9333"} << true;
    QTest::newRow("debugging chrome on another profile")
        << "chrome" << QStringList{"--remote-debugging-port=9333", "--user-data-dir=/elsewhere"}
        << false;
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
    const QString profile = dir.filePath("Profile Dir/playwright_profile");
    const QString executable = make_fake_executable(dir.path(), name);
    std::vector<std::string> args;
    for (QString argument : arguments) {
        argument.replace("{profile}", profile).replace("{PROFILE}", profile.toUpper());
        args.push_back(argument.toStdString());
    }
    auto child = platform::ChildProcess::start(executable.toStdString(), args,
                                               dir.filePath("out.log").toStdString());
    // Let the shell start and take its script's name.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    QVERIFY(!child.has_exited());

    testing::LogCapture log;
    cleanup_orphaned_chrome_processes(profile);
    QCOMPARE(wait_dead(child, 500), killed);
    QVERIFY(!log.contains("Process cleanup (pre-launch) error"));
    child.kill();
}

void TestBrowserProfile::executable_choice() {
    QTemporaryDir dir;
    const QByteArray saved_path = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8());
    QCOMPARE(find_chrome_executable(), QStringLiteral("chrome"));
    QCOMPARE(resolve_browser_executable("Chrome"), QStringLiteral("chrome"));
    const QString chromium = make_fake_executable(dir.path(), "chromium");
    QCOMPARE(find_chrome_executable(), chromium);
    QCOMPARE(resolve_browser_executable("CHROME"), chromium);
    // Any other channel is the executable itself, looked up by the system.
    QCOMPARE(resolve_browser_executable("msedge"), QStringLiteral("msedge"));
    QCOMPARE(resolve_browser_executable("/opt/b/browser"), QStringLiteral("/opt/b/browser"));
    qputenv("PATH", saved_path);
}

void TestBrowserProfile::launch_arguments() {
    const QStringList common{"--remote-debugging-port=9222",
                             "--user-data-dir=/p/playwright_profile",
                             "--no-first-run",
                             "--no-default-browser-check",
                             "--password-store=basic",
                             "--no-pings",
                             "--mute-audio"};
    QCOMPARE(browser_launch_arguments(9222, "/p/playwright_profile", true, false),
             (common + QStringList{"--window-position=-32000,-32000"}));
    QCOMPARE(browser_launch_arguments(9222, "/p/playwright_profile", false, false),
             (common + QStringList{"--start-maximized"}));
    QCOMPARE(browser_launch_arguments(9222, "/p/playwright_profile", false, true),
             (common + QStringList{"--start-maximized", "--no-sandbox"}));
}

QTEST_GUILESS_MAIN(TestBrowserProfile)
#include "tst_browser_profile.moc"
