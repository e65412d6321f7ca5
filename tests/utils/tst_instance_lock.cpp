/*
 * Checks that one process at a time owns a profile name within a data folder, and that what a dead
 * owner leaves behind does not block the next one. The cases take, probe and release locks and
 * then look at the traces: the process id file, the token file, the loopback port and the console
 * lines. Some call the lock in this process; others drive the helper program through Holder, one
 * line of text per command and answer. The data folder set in initTestCase() is inherited by each
 * helper unless it is given another. Cleanup deletes files but stops no server, so a case has to
 * release what it took.
 */
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "common/private_mounts.h"
#include "platform/file_lock.h"
#include "utils/instance_lock.h"
#include "utils/testing/console_capture.h"

using utils::ProfileName;
using utils::testing::ConsoleCapture;

namespace {

// A process id that belonged to a process that has ended and been reaped.
platform::Pid dead_pid() {
    // The child leaves through _exit(), so it neither runs the parent's exit handlers nor flushes
    // copies of its buffers. The parent then reaps it: an ended child that nobody waited for still
    // has its process id and could pass for a live process.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A missing file and an empty one both give an empty array. That is enough for comparing with a
// process id, but cases that care about existence ask QFile::exists().
QByteArray file_content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is closed, and its buffer written out, when the helper returns, so a probe right after
// the call sees the content.
void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Tells only that something accepts connections on the loopback port, not who it is. With nobody
// listening the connection is refused at once, so the two seconds are an upper limit.
bool port_answers(std::uint16_t port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

// Something other than the lock listening on a profile's port.
class ForeignListener {
  public:
    // No event loop is needed: the system completes connections to a listening socket by itself,
    // so port_answers() and the probe can connect. The port is freed when the object is destroyed.
    explicit ForeignListener(std::uint16_t port) {
        listening_ = server_.listen(QHostAddress::LocalHost, port);
    }
    bool listening() const { return listening_; }

  private:
    QTcpServer server_;
    bool listening_ = false;
};

// Another user's account to run a holder in.
struct Account {
    // Both values start at 0, which is root, so an account has to be filled in before a holder is
    // started with it.
    uid_t uid = 0;
    gid_t gid = 0;
};

// The lock holder helper as a second process, in this test's data folder or in `data_home`,
// and as this user or as `account`.
class Holder {
  public:
    // Only starts the process and returns. Callers wait for its first line before they rely on the
    // lock, because until then it may not have got that far.
    explicit Holder(const QString& name, const QString& mode = QStringLiteral("hold"),
                    const QString& data_home = QString(),
                    const std::optional<Account>& account = std::nullopt) {
        // Standard error stays apart, so messages there cannot land between the answers read from
        // standard output.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        if (!data_home.isEmpty()) {
            // A copy of the whole environment with one variable changed, so the helper still finds
            // its libraries and tools.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_DATA_HOME"), data_home);
            process_.setProcessEnvironment(environment);
        }
        // setpriv needs root to change the user. It then replaces itself with the helper, so pid()
        // is the helper's own process id and can be compared with the lock file. Dropping the
        // extra groups keeps root's group rights from the other user.
        if (account) {
            process_.start(
                QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=%1").arg(account->uid),
                 QStringLiteral("--regid=%1").arg(account->gid), QStringLiteral("--clear-groups"),
                 QStringLiteral(LOCK_HOLDER), mode, name});
        } else {
            process_.start(QStringLiteral(LOCK_HOLDER), {mode, name});
        }
    }
    // A case that fails halfway returns early, and this ends its helper so that no stray process
    // keeps the port or the lock. A killed helper releases nothing; its files are left to
    // cleanup().
    ~Holder() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Reads standard output up to a line equal to `expected`; false on anything else at the end.
    bool wait_for_line(const QString& expected) {
        // Lines already received are read before waiting, because waitForReadyRead() reports only
        // new data. Waiting first could time out with the answer already in the buffer.
        for (;;) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                if (line == expected) {
                    return true;
                }
                // The helper prints such a line just before it ends, so there is nothing more to
                // wait for.
                if (line.startsWith(QLatin1String("error:"))) {
                    qWarning("%s", qPrintable(line));
                    return false;
                }
            }
            // Also false when the process has ended. The ten seconds apply to each wait, not to
            // the whole call.
            if (!process_.waitForReadyRead(10000)) {
                return false;
            }
        }
    }
    // The first line of standard output that is one of `answers` (the lock's console lines
    // come in between), or "no answer".
    QString answer(const QStringList& answers) {
        // Differs from wait_for_line() in that the text is returned, so a failed comparison shows
        // which answer came. An error line is returned as it is for the same reason.
        for (;;) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                if (answers.contains(line) || line.startsWith(QLatin1String("error:"))) {
                    return line;
                }
            }
            if (!process_.waitForReadyRead(10000)) {
                return QStringLiteral("no answer");
            }
        }
    }
    bool wait_for_started() { return process_.waitForStarted(10000); }
    // The helper reads whole lines, so the newline is what lets it go on. No event loop runs
    // between the calls here, hence the explicit wait until the bytes are written.
    void send(const QByteArray& line) {
        process_.write(line + '\n');
        process_.waitForBytesWritten();
    }
    // QProcess gives 0 once the process has ended, so a case that needs the number after a kill
    // must read it before.
    platform::Pid pid() const { return process_.processId(); }
    // The kill gives the helper no chance to release its lock, which is how a crash is played.
    // Waiting for the end also reaps it, so its port is closed and its process id is dead on
    // return.
    void kill_hard() {
        process_.kill();
        process_.waitForFinished(5000);
    }

  private:
    QProcess process_;
};

// Runs the helper once and looks through its whole output for the answer, as the lock may print
// lines of its own before it. A helper that does not finish in ten seconds counts as "no answer",
// so it cannot be mistaken for "free".
QString probe_from_other_process(const QString& name, const QString& data_home = QString()) {
    QProcess probe;
    if (!data_home.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data_home);
        probe.setProcessEnvironment(environment);
    }
    probe.start(QStringLiteral(LOCK_HOLDER), {QStringLiteral("probe"), name});
    if (!probe.waitForFinished(10000)) {
        return QStringLiteral("no answer");
    }
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n');
    return lines.contains("running") ? QStringLiteral("running")
           : lines.contains("free")  ? QStringLiteral("free")
                                     : QStringLiteral("no answer");
}

// Starts `first` and `second` on one "go", as two programs started together; returns their
// outcomes ("held" or "already running") in that order.
QStringList start_together(Holder& first, Holder& second) {
    // Both helpers must be waiting before either gets its "go"; otherwise the first could be done
    // before the second has started. The one-element result cannot equal a pair of outcomes, so
    // callers fail on it.
    if (first.answer({"ready"}) != "ready" || second.answer({"ready"}) != "ready") {
        return {"not ready"};
    }
    first.send("go");
    second.send("go");
    const QStringList outcomes{"held", "already running"};
    // The answers are read one after the other, but nothing is lost: the second helper's output
    // waits in its buffer.
    return {first.answer(outcomes), second.answer(outcomes)};
}

}  // namespace

// The temporary data folder is the state the cases share on disk. Ports belong to the whole
// machine, which is why most cases use a profile name of their own.
class InstanceLockTest : public QObject {
    Q_OBJECT

    QTemporaryDir data_home_;

    // The path is spelled out here instead of being asked from the lock, so a change of the
    // folder's place shows up as a failure.
    QString lock_dir() const { return data_home_.filePath("QuilloryBiddingBot/locks"); }
    QString lock_file(const QString& identifier) const {
        return lock_dir() + '/' + identifier + ".pid";
    }
    static QString lock_file_in(const QString& data_home, const QString& identifier) {
        return data_home + "/QuilloryBiddingBot/locks/" + identifier + ".pid";
    }

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(data_home_.isValid());
        // Must come before the first use of the lock, since both this process and the helpers find
        // their lock folder through this variable.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_home_.path()));
    }

    void cleanup() {
        // Every case leaves the lock folder as it found it.
        QDir(lock_dir()).removeRecursively();
    }

    // Two processes can meet on a port only if both derive the same number from the name, so the
    // numbers are pinned here. No name, an empty name and the name "single_user_mode" all lead to
    // 50981.
    void port_from_name_data() {
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");
        QTest::newRow("Default") << true << "Default" << 51245;
        QTest::newRow("single-user mode") << false << "" << 50981;
        QTest::newRow("empty name is single-user mode") << true << "" << 50981;
        QTest::newRow("profile named single_user_mode") << true << "single_user_mode" << 50981;
        QTest::newRow("Work") << true << "Work" << 50544;
    }
    void port_from_name() {
        QFETCH(bool, given);
        QFETCH(QString, name);
        QFETCH(int, port);
        QCOMPARE(int(utils::get_profile_port(given ? ProfileName(name) : std::nullopt)), port);
    }

    void pid_file_path_creates_the_lock_folder() {
        // Relies on cleanup() having removed the folder, so that the creation seen below comes
        // from asking for the path. Other cases use this side effect and write to the returned
        // path without making the folder.
        QVERIFY(!QDir(lock_dir()).exists());
        QCOMPARE(utils::detail::_get_pid_file_path(ProfileName("Work")), lock_file("Work"));
        QCOMPARE(utils::detail::_get_pid_file_path(ProfileName()), lock_file("single_user_mode"));
        QVERIFY(QDir(lock_dir()).exists());
    }

    // The content counts only if all of it, apart from white space at the ends, is one number. "
    // 4242\n" gives 4242, but "42x" gives none: taking the leading 42 would name some unrelated
    // process.
    void pid_file_reading_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qlonglong>("pid");  // -1: none
        QTest::newRow("digits") << QByteArray("4242") << 4242LL;
        QTest::newRow("white space around") << QByteArray("  4242\n") << 4242LL;
        QTest::newRow("empty") << QByteArray("") << -1LL;
        QTest::newRow("text") << QByteArray("abc") << -1LL;
        QTest::newRow("digits then text") << QByteArray("42x") << -1LL;
        QTest::newRow("two numbers") << QByteArray("42 43") << -1LL;
    }
    void pid_file_reading() {
        QFETCH(QByteArray, content);
        QFETCH(qlonglong, pid);
        write_file(utils::detail::_get_pid_file_path(ProfileName("Reader")), content);
        const auto read = utils::detail::_read_pid_file(ProfileName("Reader"));
        if (pid < 0) {
            QVERIFY(!read.has_value());
        } else {
            QCOMPARE(read, std::optional<platform::Pid>(pid));
        }
    }

    void missing_pid_file_reads_as_none() {
        QVERIFY(!utils::detail::_read_pid_file(ProfileName("NoSuchLock")).has_value());
        utils::detail::_clear_pid_file(ProfileName("NoSuchLock"));  // not an error
    }

    // Written in place over a longer stale number, which must not show through.
    void write_pid_file_holds_this_process_id_only() {
        const QString path = utils::detail::_get_pid_file_path(ProfileName("Writer"));
        // With the process id 4242, writing in place without cutting the file would leave
        // 42425432109876.
        write_file(path, "98765432109876");
        // Writing the process id takes the held file lock as an argument, so the lock has to be
        // taken first. try_take() gives null when it cannot be had.
        const auto lock = platform::FileLock::try_take(path);
        QVERIFY(lock != nullptr);
        utils::detail::_write_pid_file(ProfileName("Writer"), *lock);
        QCOMPARE(file_content(lock_file("Writer")), QByteArray::number(qlonglong(::getpid())));
    }

    // Nothing listens on the port: whatever the lock file says, the probe answers false and the
    // file is gone.
    void probe_without_listener_data() {
        QTest::addColumn<bool>("with_file");
        QTest::addColumn<bool>("live_pid");
        QTest::newRow("free") << false << false;
        QTest::newRow("file names a dead process") << true << false;
        QTest::newRow("file names a live process") << true << true;
    }
    void probe_without_listener() {
        QFETCH(bool, with_file);
        QFETCH(bool, live_pid);
        const ProfileName name("LockProbeQuiet");
        // Makes sure that the port is really silent. A listener there would send the probe down
        // the path that the next cases test.
        QVERIFY(!port_answers(utils::get_profile_port(name)));
        if (with_file) {
            // The live process is this one, which exists but holds no lock. A living process id in
            // the file is therefore not enough to count as running.
            const platform::Pid pid = live_pid ? ::getpid() : dead_pid();
            write_file(utils::detail::_get_pid_file_path(name), QByteArray::number(qlonglong(pid)));
        }
        // Capture starts after the preparations, so only the probe's own lines are counted. Here
        // it must clear the file without a word, unlike the cases with a listener.
        ConsoleCapture console;
        QVERIFY(!utils::is_profile_running(name));
        QVERIFY(!QFile::exists(lock_file("LockProbeQuiet")));
        QCOMPARE(console.lines(), QStringList());
    }

    // An answering port proves nothing by itself, since any program may sit on it. Without a file
    // naming an owner the profile counts as free, and the probe says why.
    void probe_with_foreign_listener_and_no_file() {
        const ProfileName name("LockProbeForeign");
        ForeignListener foreign(utils::get_profile_port(name));
        QVERIFY(foreign.listening());
        ConsoleCapture console;
        QVERIFY(!utils::is_profile_running(name));
        QCOMPARE(console.lines(),
                 QStringList("Stale socket detected for profile 'LockProbeForeign' (no PID "
                             "file). Clearing."));
    }

    void probe_with_listener_and_unreadable_file() {
        const ProfileName name("LockProbeForeign");
        ForeignListener foreign(utils::get_profile_port(name));
        QVERIFY(foreign.listening());
        // Text that is no number reads as no process id, so the message is the one for a missing
        // file. The file must go as well.
        write_file(utils::detail::_get_pid_file_path(name), "not a pid");
        ConsoleCapture console;
        QVERIFY(!utils::is_profile_running(name));
        QVERIFY(!QFile::exists(lock_file("LockProbeForeign")));
        QVERIFY(
            console.contains("Stale socket detected for profile 'LockProbeForeign' (no PID "
                             "file). Clearing."));
    }

    void probe_with_listener_and_dead_pid() {
        const ProfileName name("LockProbeForeign");
        ForeignListener foreign(utils::get_profile_port(name));
        QVERIFY(foreign.listening());
        // Here the port answers and the file holds a proper number, so only the check that the
        // process is alive can tell the lock is stale. The number is kept because the message
        // repeats it.
        const platform::Pid pid = dead_pid();
        write_file(utils::detail::_get_pid_file_path(name), QByteArray::number(qlonglong(pid)));
        ConsoleCapture console;
        QVERIFY(!utils::is_profile_running(name));
        QVERIFY(!QFile::exists(lock_file("LockProbeForeign")));
        QCOMPARE(console.lines(),
                 QStringList(QString("Stale lock for profile 'LockProbeForeign': PID %1 is dead. "
                                     "Auto-clearing.")
                                 .arg(pid)));
    }

    // Goes through the whole life of a lock in one process: taken, seen from inside and outside,
    // asked to show its window, taken twice, released, and taken anew.
    void served_in_this_process() {
        const ProfileName name("LockServedHere");
        const std::uint16_t port = utils::get_profile_port(name);
        // Started before the first call, so the exact comparisons further down also prove that
        // taking the lock prints nothing.
        ConsoleCapture console;
        utils::start_instance_server(name);
        QCOMPARE(file_content(lock_file("LockServedHere")),
                 QByteArray::number(qlonglong(::getpid())));
        QVERIFY(port_answers(port));
        QVERIFY(utils::is_profile_running(name));
        // The probe from a second process matters because the first answer could come from what
        // this process remembers about its own servers.
        QCOMPARE(probe_from_other_process("LockServedHere"), QString("running"));
        QVERIFY(QFile::exists(lock_file("LockServedHere")));
        const QString token_file = utils::detail::_get_token_file_path(name);
        const QByteArray token = file_content(token_file);
        // 64 lower-case hexadecimal digits, which is 32 bytes. The token itself is printed when
        // the pattern fails.
        QVERIFY2(QRegularExpression("^[0-9a-f]{64}$").match(QString::fromLatin1(token)).hasMatch(),
                 token.constData());

        // A request with the token reaches the handler, on the listening thread.
        std::mutex shown_mutex;
        QStringList shown;
        // The handler holds references to local variables of this test. It has to be removed
        // before they go out of scope, which happens near the end, before the last release.
        utils::set_show_window_handler([&](const QString& identifier) {
            std::lock_guard<std::mutex> guard(shown_mutex);
            shown << identifier;
        });
        // Returns a copy made under the mutex, so the comparison works on a list that the other
        // thread can no longer change.
        const auto shown_now = [&] {
            std::lock_guard<std::mutex> guard(shown_mutex);
            return shown;
        };
        // True means that the request was sent. The handler runs later on the other thread, so its
        // effect is waited for.
        QVERIFY(utils::request_show_window(name));
        QTRY_COMPARE_WITH_TIMEOUT(shown_now(), QStringList("LockServedHere"), 10000);

        // Taking it again changes nothing: same file, same listener, one line.
        utils::start_instance_server(name);
        QCOMPARE(console.lines(),
                 QStringList("Server for profile 'LockServedHere' is already running."));
        QCOMPARE(file_content(lock_file("LockServedHere")),
                 QByteArray::number(qlonglong(::getpid())));
        QVERIFY(utils::is_profile_running(name));

        // A release takes back everything at once: the process id file, the token file and the
        // port. With them gone, a request to show the window has nobody to reach and returns
        // false.
        utils::stop_instance_server(name);
        QVERIFY(!QFile::exists(lock_file("LockServedHere")));
        QVERIFY(!QFile::exists(token_file));
        QVERIFY(!utils::request_show_window(name));
        QVERIFY(!port_answers(port));
        QCOMPARE(console.lines(),
                 QStringList({"Server for profile 'LockServedHere' is already running.",
                              "Attempting to stop instance server for profile "
                              "'LockServedHere'...",
                              "Instance server for profile 'LockServedHere' has shut down."}));
        QVERIFY(!utils::is_profile_running(name));
        QCOMPARE(probe_from_other_process("LockServedHere"), QString("free"));

        // Released: a new lock can be taken and released again, with a new token.
        utils::start_instance_server(name);
        QVERIFY(utils::is_profile_running(name));
        QVERIFY(file_content(token_file).size() == token.size());
        // The same length but another value: a token read during the first lock must not work for
        // the second.
        QVERIFY(file_content(token_file) != token);
        utils::set_show_window_handler({});
        utils::stop_instance_server(name);
        QVERIFY(!utils::is_profile_running(name));
    }

    // No name and the name "single_user_mode" are one lock, which is shown by taking it under the
    // first and releasing it under the second. For the helper, "-" stands for no name.
    void single_user_mode_lock() {
        utils::start_instance_server(std::nullopt);
        QVERIFY(QFile::exists(lock_file("single_user_mode")));
        QVERIFY(utils::is_profile_running(std::nullopt));
        QVERIFY(utils::is_profile_running(ProfileName("single_user_mode")));
        QCOMPARE(probe_from_other_process("-"), QString("running"));
        utils::stop_instance_server(ProfileName("single_user_mode"));
        QVERIFY(!utils::is_profile_running(std::nullopt));
    }

    // Releasing a lock that was not taken is no error and only prints a line, so callers need not
    // keep track.
    void release_without_server() {
        ConsoleCapture console;
        utils::stop_instance_server(ProfileName("LockNeverTaken"));
        QCOMPARE(console.lines(),
                 QStringList("No active server found for profile 'LockNeverTaken' to stop."));
    }

    void port_held_by_another_program() {
        const ProfileName name("LockPortTaken");
        const std::uint16_t port = utils::get_profile_port(name);
        // Takes the port first, so the lock finds it occupied when it tries to listen.
        ForeignListener foreign(port);
        QVERIFY(foreign.listening());
        ConsoleCapture console;
        utils::start_instance_server(name);
        // The process runs on without its port; the lock file is written all the same.
        QCOMPARE(console.lines().size(), 2);
        // Only the beginning is compared, because the system's own wording of the error follows
        // it.
        QVERIFY2(console.lines().at(0).startsWith(
                     QString("Instance server for port %1 encountered an OS error: ").arg(port)),
                 qPrintable(console.lines().at(0)));
        QCOMPARE(console.lines().at(1),
                 QString("Instance server for profile 'LockPortTaken' has shut down."));
        // Ownership rests on the lock file and not on the port, so losing the port to a stranger
        // does not stop the process from owning its profile.
        QVERIFY(QFile::exists(lock_file("LockPortTaken")));
        // No server was registered: the release finds none, and a second start tries again.
        utils::stop_instance_server(name);
        // The release removes the file even though no server was registered to be stopped.
        QVERIFY(!QFile::exists(lock_file("LockPortTaken")));
        QVERIFY(console.contains("No active server found for profile 'LockPortTaken' to stop."));
    }

    // The two rows block different steps: in the first the folder cannot be made, in the second
    // the file cannot be opened because a folder has its name.
    void lock_file_cannot_be_written_data() {
        QTest::addColumn<QString>("blocker");
        QTest::newRow("lock folder is a file") << QString("QuilloryBiddingBot/locks");
        QTest::newRow("lock file is a folder")
            << QString("QuilloryBiddingBot/locks/LockBlocked.pid");
    }
    void lock_file_cannot_be_written() {
        QFETCH(QString, blocker);
        const ProfileName name("LockBlocked");
        const QString path = data_home_.filePath(blocker);
        if (blocker.endsWith(".pid")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // Makes only the parent, so that the place of the lock folder itself is free for the
            // blocking file.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            write_file(path, "x");
        }
        QVERIFY_EXCEPTION_THROWN(utils::start_instance_server(name), utils::InstanceLockError);
        // Nothing is left listening, and nothing is registered.
        QVERIFY(!port_answers(utils::get_profile_port(name)));
        // After the failed start the probe must answer false and not throw, although the blocker
        // is still in place.
        QVERIFY(!utils::is_profile_running(name));
        ConsoleCapture console;
        utils::stop_instance_server(name);
        QVERIFY(console.contains("No active server found for profile 'LockBlocked' to stop."));
        // The blocker is a file in one row and a folder in the other; each call removes its own
        // kind and leaves the other alone. A file in place of the lock folder would outlast
        // cleanup(), which removes folders, and break the cases that follow.
        QFile::remove(path);
        QDir(path).removeRecursively();
    }

    // A full disk: the lock is not taken, no cut-short number is left to name some other
    // process, and the error names the system's reason.
    void full_disk_takes_no_lock() {
        const ProfileName name("LockDiskFull");
        // Puts a small file system over the lock folder, so filling it does not touch the real
        // disk. This needs rights that an ordinary user lacks, hence the skip.
        app_test::SmallDisk disk(lock_dir());
        if (!disk.possible()) {
            QSKIP("needs a mount namespace of its own (root)");
        }
        QVERIFY2(disk.mounted(), qPrintable(disk.error()));
        QVERIFY(disk.fill());
        // Stays empty if nothing is thrown, and then the check of its ending fails. No separate
        // check for the exception is needed.
        QString message;
        try {
            utils::start_instance_server(name);
        } catch (const utils::InstanceLockError& e) {
            message = QString::fromUtf8(e.what());
        }
        // Asked from the standard library instead of written out, so the comparison does not
        // depend on the system's wording.
        const QString reason = QString::fromStdString(std::generic_category().message(ENOSPC));
        QVERIFY2(message.endsWith(reason), qPrintable(message));
        // Hidden files are listed too, so a temporary file left by the failed write would also be
        // found. Only the file that fills the disk may remain.
        QCOMPARE(QDir(lock_dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
        QVERIFY(!port_answers(utils::get_profile_port(name)));
        QVERIFY(!utils::lock_names_live_process(name));
        ConsoleCapture console;
        utils::stop_instance_server(name);
        QVERIFY(console.contains("No active server found for profile 'LockDiskFull' to stop."));
    }

    // The name becomes part of a file name, so one that could lead out of the lock folder is
    // refused. A backslash is an ordinary character in Linux file names, but it is refused as
    // well.
    void name_that_cannot_name_a_lock_file_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folder") << QString("../escaped");
        QTest::newRow("dot dot") << QString("..");
        QTest::newRow("backslash") << QString("a\\b");
    }
    void name_that_cannot_name_a_lock_file() {
        QFETCH(QString, name);
        QVERIFY_EXCEPTION_THROWN(utils::start_instance_server(ProfileName(name)),
                                 utils::InstanceLockError);
        // This is where "../escaped" would end up: one level above the locks folder, with the .pid
        // ending added.
        QVERIFY(!QFile::exists(data_home_.filePath("QuilloryBiddingBot/escaped.pid")));
        QVERIFY(!port_answers(utils::get_profile_port(ProfileName(name))));
        QVERIFY(!utils::is_profile_running(ProfileName(name)));
    }

    // ---- across processes ----

    void served_by_another_process() {
        Holder holder("LockOtherProcess");
        QVERIFY(holder.wait_for_line("held"));
        // The file must name the helper's process and not the one that asks about it.
        QCOMPARE(file_content(lock_file("LockOtherProcess")),
                 QByteArray::number(qlonglong(holder.pid())));
        QVERIFY(utils::is_profile_running(ProfileName("LockOtherProcess")));
        // Asking again does not disturb it.
        QVERIFY(utils::is_profile_running(ProfileName("LockOtherProcess")));

        // The helper lives on after a release and waits for more input. The false answer below
        // therefore comes from the lock being given up, not from a dead process.
        holder.send("release");
        QVERIFY(holder.wait_for_line("released"));
        QVERIFY(!QFile::exists(lock_file("LockOtherProcess")));
        QVERIFY(!utils::is_profile_running(ProfileName("LockOtherProcess")));
    }

    void crashed_process_leaves_a_lock_that_clears_itself() {
        // Kept outside the block, because the number is still needed when the holder is gone.
        platform::Pid pid = 0;
        {
            Holder holder("LockCrashed");
            QVERIFY(holder.wait_for_line("held"));
            pid = holder.pid();
            holder.kill_hard();
        }
        // The files outlive the crash; the port does not.
        const QString token_file = utils::detail::_get_token_file_path(ProfileName("LockCrashed"));
        // Checked before the probe, since the probe itself clears both files and would hide
        // whether the crash had left them.
        QCOMPARE(file_content(lock_file("LockCrashed")), QByteArray::number(qlonglong(pid)));
        QVERIFY(QFile::exists(token_file));
        QVERIFY(!utils::is_profile_running(ProfileName("LockCrashed")));
        QVERIFY(!QFile::exists(lock_file("LockCrashed")));
        QVERIFY(!QFile::exists(token_file));
        // And the profile can be taken at once.
        utils::start_instance_server(ProfileName("LockCrashed"));
        QVERIFY(utils::is_profile_running(ProfileName("LockCrashed")));
        utils::stop_instance_server(ProfileName("LockCrashed"));
    }

    // Two starts of one profile at the same instant, as two programs started together: both
    // may pass the probe, and the lock alone must leave exactly one of them serving.
    void simultaneous_starts_have_one_winner() {
        const QString name = QStringLiteral("LockRace");
        // Whether both helpers pass the probe before either takes the lock depends on timing, so
        // one round could miss the overlap. Twenty give it more chances.
        for (int round = 0; round < 20; ++round) {
            Holder first(name, QStringLiteral("race"));
            Holder second(name, QStringLiteral("race"));
            // Both processes are up and waiting at "ready" before the first "go", which brings the
            // two starts as close together as possible.
            QVERIFY(first.wait_for_started());
            QVERIFY(second.wait_for_started());
            QCOMPARE(first.answer({"ready"}), QString("ready"));
            QCOMPARE(second.answer({"ready"}), QString("ready"));
            first.send("go");
            second.send("go");
            const QStringList outcomes{"held", "already running"};
            const QStringList answers{first.answer(outcomes), second.answer(outcomes)};
            // Two winners would mean that the lock fails; two losers would mean that each gave way
            // to the other. Both count as failures, and the message tells the round.
            QVERIFY2(answers.count("held") == 1 && answers.count("already running") == 1,
                     qPrintable(QString("round %1: %2").arg(round).arg(answers.join(", "))));
            Holder& winner = answers.at(0) == "held" ? first : second;
            // The winner's lock file survived the loser and names the winner.
            QCOMPARE(file_content(lock_file(name)), QByteArray::number(qlonglong(winner.pid())));
            QVERIFY(utils::is_profile_running(ProfileName(name)));
            // The winner gives up the lock so that the next round starts from a free profile. The
            // loser has already ended after its answer.
            winner.send("release");
            QVERIFY(winner.wait_for_line("released"));
            QVERIFY(!utils::is_profile_running(ProfileName(name)));
        }
    }

    // The port is shared by every data folder of the machine, the lock is not. Three instances
    // of one profile name: A in data folder XA, then B and C started together in XB. Exactly one
    // of B and C serves XB, and A's end changes nothing for XB: a later start there is refused
    // and the owner's lock file stays.
    void one_owner_per_data_folder_whoever_holds_the_port_data() {
        QTest::addColumn<bool>("stranger");
        QTest::newRow("A in another data folder holds the port") << false;
        QTest::newRow("another program holds the port") << true;
    }
    void one_owner_per_data_folder_whoever_holds_the_port() {
        QFETCH(bool, stranger);
        const QString name = QStringLiteral("ReliabQ");
        QTemporaryDir xa;
        QTemporaryDir xb;
        QVERIFY(xa.isValid() && xb.isValid());
        // Only one of the two is created, depending on the row, and the listener is ended early
        // further down. A holder owns a QProcess, which can be neither copied nor moved, so it is
        // built in place with emplace().
        std::optional<Holder> a;
        std::optional<ForeignListener> foreign;
        if (stranger) {
            foreign.emplace(utils::get_profile_port(ProfileName(name)));
            QVERIFY(foreign->listening());
        } else {
            a.emplace(name, QStringLiteral("hold"), xa.path());
            QVERIFY(a->wait_for_line("held"));
        }
        QVERIFY(port_answers(utils::get_profile_port(ProfileName(name))));

        // Both start in XB while the port is held from outside, so neither can listen. One still
        // has to win, which only the lock file in XB can decide.
        Holder b(name, QStringLiteral("race"), xb.path());
        Holder c(name, QStringLiteral("race"), xb.path());
        const QStringList answers = start_together(b, c);
        QVERIFY2(answers.count("held") == 1 && answers.count("already running") == 1,
                 qPrintable(answers.join(", ")));
        Holder& owner = answers.at(0) == "held" ? b : c;
        const QByteArray owner_pid = QByteArray::number(qlonglong(owner.pid()));
        QCOMPARE(file_content(lock_file_in(xb.path(), name)), owner_pid);
        // The port's listener is not the owner in XB, yet the probe there answers "running".
        QCOMPARE(probe_from_other_process(name, xb.path()), QString("running"));

        // The port's holder goes away.
        if (stranger) {
            foreign.reset();
        } else {
            a->send("release");
            QVERIFY(a->wait_for_line("released"));
        }
        // The owner does not take over the port once it is free, so from here on nobody listens.
        // The profile must count as running all the same, unlike in the cases where the file names
        // a live process that holds no lock.
        QVERIFY(!port_answers(utils::get_profile_port(ProfileName(name))));
        QCOMPARE(probe_from_other_process(name, xb.path()), QString("running"));
        Holder d(name, QStringLiteral("race"), xb.path());
        Holder e(name, QStringLiteral("race"), xb.path());
        // Two starts at once again, this time against an existing owner: both must be refused, and
        // its file must stay unchanged.
        QCOMPARE(start_together(d, e), QStringList({"already running", "already running"}));
        QCOMPARE(file_content(lock_file_in(xb.path(), name)), owner_pid);

        owner.send("release");
        QVERIFY(owner.wait_for_line("released"));
        QVERIFY(!QFile::exists(lock_file_in(xb.path(), name)));
        QCOMPARE(probe_from_other_process(name, xb.path()), QString("free"));
    }

    // Two users of one machine with the same profile name each serve their own, and neither's
    // end makes the other's lock stale.
    void two_users_serve_their_own() {
        const passwd* nobody = ::getpwnam("nobody");
        // Root is needed both for giving the folder away and for starting a helper as another
        // user.
        if (::geteuid() != 0 || nobody == nullptr) {
            QSKIP("needs root and the account nobody");
        }
        // The values are copied because getpwnam() returns a pointer to storage that a later call
        // may overwrite.
        const Account other{nobody->pw_uid, nobody->pw_gid};
        const QString name = QStringLiteral("Default");
        QTemporaryDir theirs;
        QVERIFY(theirs.isValid());
        // A temporary folder is open only to its owner, so without this the other user could not
        // create a lock folder in it.
        QCOMPARE(::chown(QFile::encodeName(theirs.path()).constData(), other.uid, other.gid), 0);
        {
            // A build folder that only its owner may enter keeps the helper from nobody.
            Holder probe(name, QStringLiteral("probe"), theirs.path(), other);
            if (probe.answer({"free", "running"}) != "free") {
                QSKIP("the account nobody cannot run the helper from this build folder");
            }
        }

        Holder mine(name, QStringLiteral("race"));
        Holder their_first(name, QStringLiteral("race"), theirs.path(), other);
        // Both use the name "Default" and so the same port, 51245, where only one can listen. Both
        // must still get their lock, because their data folders differ.
        QCOMPARE(start_together(mine, their_first), QStringList({"held", "held"}));
        QCOMPARE(file_content(lock_file(name)), QByteArray::number(qlonglong(mine.pid())));
        QVERIFY(utils::is_profile_running(ProfileName(name)));

        mine.send("release");
        QVERIFY(mine.wait_for_line("released"));
        // My release may have freed the port, but their first instance still owns their folder, so
        // their second start is refused and the file keeps naming the first.
        Holder their_second(name, QStringLiteral("hold"), theirs.path(), other);
        QCOMPARE(their_second.answer({"held", "already running"}), QString("already running"));
        QCOMPARE(file_content(lock_file_in(theirs.path(), name)),
                 QByteArray::number(qlonglong(their_first.pid())));
        // The other way round, their running instance must not make my released profile look
        // taken.
        QVERIFY(!utils::is_profile_running(ProfileName(name)));
    }

    // Turns the roles round: this process owns the profile and the helper asks. The answer must
    // change to "free" with the release, although this process lives on.
    void second_process_cannot_take_a_served_profile() {
        utils::start_instance_server(ProfileName("LockContested"));
        QCOMPARE(probe_from_other_process("LockContested"), QString("running"));
        utils::stop_instance_server(ProfileName("LockContested"));
        QCOMPARE(probe_from_other_process("LockContested"), QString("free"));
    }
};

// Sockets and child processes need only a core application, so this test runs without a display.
QTEST_GUILESS_MAIN(InstanceLockTest)
#include "tst_instance_lock.moc"
