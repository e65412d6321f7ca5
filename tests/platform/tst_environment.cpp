/*
 * Checks the choice of a free loopback port, of the user's data folder and of the browser programs
 * on PATH against real sockets, environment variables and files. The last two depend on the
 * process-wide environment, so those cases set it through scoped objects that put the old values
 * back before the next row or case runs. The data folder cases are driven by a table in which "-"
 * stands for an unset variable and an empty result for an expected exception. The browser case
 * builds its own search path from two temporary folders.
 */
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "common/test_main.h"

#include "platform/paths.h"
#include "platform/ports.h"

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
  public:
    // The members are initialised in the order of their declaration, so the old state is read
    // before the body changes the variable. With unset true, value is ignored.
    ScopedEnv(const char* name, const QByteArray& value, bool unset = false)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (unset) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    // A variable that did not exist is removed again, not left behind as an empty one.
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    // An empty result from qgetenv() does not tell an unset variable from an empty one, so this is
    // remembered separately.
    bool had_;
    QByteArray old_;
};

void make_file(const QString& path, bool executable) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    QVERIFY(file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                           : QFile::ReadOwner | QFile::WriteOwner));
}

}  // namespace

class EnvironmentTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void free_port_is_bindable_afterwards();
    void data_directory_follows_the_users_data_location_data();
    void data_directory_follows_the_users_data_location();
    void browser_candidates_are_the_first_executables_on_path();
};

// Zero is ruled out first, because listen() with port 0 picks a port itself and would succeed.
// Binding then shows that the search left no socket of its own holding the port.
void EnvironmentTest::free_port_is_bindable_afterwards() {
    const std::uint16_t port = platform::find_free_loopback_port();
    QVERIFY(port != 0);
    QTcpServer server;
    QVERIFY2(server.listen(QHostAddress::LocalHost, port), qPrintable(server.errorString()));
    QCOMPARE(server.serverPort(), port);
}

void EnvironmentTest::data_directory_follows_the_users_data_location_data() {
    QTest::addColumn<QByteArray>("xdgDataHome");  // "-": unset
    QTest::addColumn<QByteArray>("home");         // "-": unset
    QTest::addColumn<QString>("expected");        // empty: no data folder (an error)
    QTest::newRow("XDG_DATA_HOME set") << QByteArray("/tmp/qbb-xdg/data") << QByteArray("/tmp/h")
                                       << "/tmp/qbb-xdg/data/QuilloryBiddingBot";
    // The trailing slash must not lead to a doubled one in the result.
    QTest::newRow("XDG_DATA_HOME set, no home")
        << QByteArray("/tmp/qbb-xdg/data/") << QByteArray("-")
        << "/tmp/qbb-xdg/data/QuilloryBiddingBot";
    QTest::newRow("XDG_DATA_HOME unset") << QByteArray("-") << QByteArray("/tmp/qbb-home")
                                         << "/tmp/qbb-home/.local/share/QuilloryBiddingBot";
    QTest::newRow("XDG_DATA_HOME empty") << QByteArray("") << QByteArray("/tmp/qbb-home")
                                         << "/tmp/qbb-home/.local/share/QuilloryBiddingBot";
    QTest::newRow("relative XDG_DATA_HOME is ignored")
        << QByteArray("rel/data") << QByteArray("/tmp/qbb-home")
        << "/tmp/qbb-home/.local/share/QuilloryBiddingBot";
    // From here on neither variable gives an absolute path: a missing, empty or relative HOME is
    // no fallback, and the call must throw.
    QTest::newRow("no home at all") << QByteArray("-") << QByteArray("-") << QString();
    QTest::newRow("empty home") << QByteArray("-") << QByteArray("") << QString();
    QTest::newRow("relative home") << QByteArray("-") << QByteArray("home") << QString();
    QTest::newRow("relative XDG_DATA_HOME, no home")
        << QByteArray("rel/data") << QByteArray("-") << QString();
}

void EnvironmentTest::data_directory_follows_the_users_data_location() {
    QFETCH(QByteArray, xdgDataHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    // Both variables are set or removed in every row, so the settings of the machine running the
    // test cannot decide the result.
    ScopedEnv xdg("XDG_DATA_HOME", xdgDataHome, xdgDataHome == "-");
    ScopedEnv home_env("HOME", home, home == "-");
    if (expected.isEmpty()) {
        try {
            const std::string chosen = platform::user_data_directory();
            QFAIL(qPrintable(QString::fromStdString("a data folder without a home: " + chosen)));
        } catch (const std::runtime_error& error) {
            // Only the beginning of the message is fixed; the rest may change freely.
            QVERIFY2(QString::fromUtf8(error.what()).startsWith("No home folder"), error.what());
        }
        return;
    }
    QCOMPARE(QString::fromStdString(platform::user_data_directory()), expected);
    QCOMPARE(QString(platform::APP_NAME), QStringLiteral("QuilloryBiddingBot"));
    QCOMPARE(QString(platform::APP_AUTHOR), QStringLiteral("QYBot"));
}

// The result is ordered by program name, not by folder, and each name appears at most once, with
// the first folder on PATH that has a usable file for it.
void EnvironmentTest::browser_candidates_are_the_first_executables_on_path() {
    QTemporaryDir first_dir;
    QTemporaryDir second_dir;
    QVERIFY(first_dir.isValid() && second_dir.isValid());
    const QString first = first_dir.path();
    const QString second = second_dir.path();
    // Earlier PATH entries win, but only with an executable regular file.
    make_file(first + "/google-chrome", false);
    // A folder normally has its execute bits set, so a check of permissions alone would take it
    // for a program.
    QVERIFY(QDir().mkpath(first + "/google-chrome-stable"));
    make_file(first + "/chromium", true);
    for (const char* name :
         {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}) {
        make_file(second + "/" + name, true);
    }
    const QString empty_dir = first + "/empty";
    QVERIFY(QDir().mkpath(empty_dir));

    {
        ScopedEnv path("PATH", (empty_dir + ":" + first + ":" + second).toUtf8());
        // Both google-chrome names come from the second folder, since the first has a file without
        // execute permission and a directory under them. chromium is usable in both, so the first
        // wins; chromium-browser exists only in the second. The empty folder at the head of PATH
        // adds nothing.
        const std::vector<std::string> expected = {
            (second + "/google-chrome").toStdString(),
            (second + "/google-chrome-stable").toStdString(),
            (first + "/chromium").toStdString(),
            (second + "/chromium-browser").toStdString(),
        };
        QCOMPARE(platform::browser_executable_candidates(), expected);
    }
    {
        ScopedEnv path("PATH", empty_dir.toUtf8());
        // Finding no browser is an empty list, not an error.
        QCOMPARE(platform::browser_executable_candidates(), std::vector<std::string>{});
    }
}

QBB_TEST_GUILESS_MAIN(EnvironmentTest)
#include "tst_environment.moc"
