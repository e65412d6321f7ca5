/*
 * Checks process listing, liveness, killing and ownership against processes the tests start
 * themselves. Children come from QProcess where an ordinary one will do, and from fork() where the
 * test needs a zombie or a process with other rights. The expected state is read from /proc or
 * learned from wait calls, apart from the code under test. Processes started here are ended before
 * their test finishes, and pids are questioned after death only once the parent has collected the
 * exit.
 */
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include "common/test_main.h"

#include "platform/process.h"

using platform::Pid;
using platform::ProcessErrc;
using platform::ProcessError;

namespace {

using Arguments = std::vector<std::string>;

// The state letter of /proc/PID/stat, read independently of the code under test.
char proc_state(Pid pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return '?';
    }
    const QByteArray stat = file.readAll();
    // The name in parentheses may contain ')', so the last one counts. The state letter follows
    // after a blank: in "12 (a) b) Z 1" it is the Z.
    const int close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() ? stat.at(close + 2) : '?';
}

// Runs `check` with a ProcessError expected and hands back its code.
template <typename Call>
std::optional<ProcessErrc> error_code_of(Call call) {
    try {
        call();
    } catch (const ProcessError& error) {
        // Only ProcessError is turned into a code; any other exception passes through and fails
        // the test.
        return error.code();
    }
    // Nothing was thrown. An empty optional equals no code, so a call that wrongly succeeds fails
    // the caller's comparison.
    return std::nullopt;
}

// A child that has ended but is not reaped yet. fork() directly: QProcess reaps at once.
Pid make_zombie() {
    // The child leaves through _exit, which skips the exit handlers and buffers copied from the
    // test process. The caller must collect the pid with waitpid, or the zombie stays until the
    // test ends.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    return pid;
}

}  // namespace

class ProcessTableTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void finds_a_child_by_name_and_command_line_data();
    void finds_a_child_by_name_and_command_line();
    void liveness_counts_zombies_and_strangers_as_dead();
    void kill_ends_a_process_and_a_gone_one_is_skippable();
    void forbidden_and_invalid_targets_are_refused();
    void tells_our_processes_from_other_users();
};

void ProcessTableTest::finds_a_child_by_name_and_command_line_data() {
    QTest::addColumn<bool>("rewritesTitle");
    QTest::newRow("arguments as started") << false;
    QTest::newRow("title rewritten like a Chromium child") << true;
}

void ProcessTableTest::finds_a_child_by_name_and_command_line() {
    QFETCH(bool, rewritesTitle);
    const std::string helper = TITLE_HELPER;
    // A random token keeps the command line distinct from that of any other process on the
    // machine.
    const std::string token =
        "qbb-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // The blank inside the argument shows whether arguments are split at their real borders or at
    // spaces.
    const std::string profile = "--user-data-dir=/tmp/qbb profile/x";

    QStringList arguments;
    Arguments expected;
    if (rewritesTitle) {
        arguments = QStringList{QString::fromStdString(token), QString::fromStdString(profile),
                                QStringLiteral("dropped")};
        // After the rewrite the borders are gone, so the whole line counts as one argument, and
        // the third argument does not appear in it.
        expected = {helper + " " + token + " " + profile};
    } else {
        arguments = QStringList{QStringLiteral("--keep"), QString::fromStdString(token),
                                QString::fromStdString(profile)};
        expected = {helper, "--keep", token, profile};
    }
    QProcess child;
    child.start(QString::fromStdString(helper), arguments);
    QVERIFY(child.waitForReadyRead(10000));  // "ready" comes after the rewrite
    const Pid pid = child.processId();

    const auto table = platform::list_processes();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [pid](const auto& info) { return info.pid == pid; });
    QVERIFY(found != table.end());
    // The name is the executable's, not a word of the (rewritten) command line.
    QCOMPARE(found->name, std::string("qbb_title_proc"));
    QCOMPARE(found->arguments, expected);
    // The single-process queries must agree with the table entry. The name has 14 characters and
    // so fits the 15 that Linux keeps of a thread name.
    QCOMPARE(platform::process_name(pid), std::string("qbb_title_proc"));
    QCOMPARE(platform::process_arguments(pid), expected);

    // The walk covers the whole table, this test process included.
    QVERIFY(std::any_of(table.begin(), table.end(), [](const auto& info) {
        return info.pid == platform::current_process_id() && !info.arguments.empty();
    }));
    child.kill();
    QVERIFY(child.waitForFinished(10000));
}

void ProcessTableTest::liveness_counts_zombies_and_strangers_as_dead() {
    QCOMPARE(platform::current_process_id(), static_cast<Pid>(QCoreApplication::applicationPid()));
    QVERIFY(platform::is_process_alive(platform::current_process_id()));

    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(sleeper.waitForStarted(10000));
    const Pid sleeper_pid = sleeper.processId();
    QVERIFY(platform::is_process_alive(sleeper_pid));
    sleeper.kill();
    // Besides waiting, this collects the exit status; until then the pid would still belong to a
    // zombie.
    QVERIFY(sleeper.waitForFinished(10000));
    QVERIFY(!platform::is_process_alive(sleeper_pid));

    const Pid zombie = make_zombie();
    QVERIFY(zombie > 0);
    // The child needs a moment to end after fork(). Without this wait the next check could meet it
    // while it still runs.
    QTRY_COMPARE_WITH_TIMEOUT(proc_state(zombie), 'Z', 10000);
    QVERIFY(!platform::is_process_alive(zombie));
    // Ends the zombie and also proves that the liveness check only looked: waitpid could not
    // return the pid if it had been reaped already.
    QCOMPARE(::waitpid(static_cast<pid_t>(zombie), nullptr, 0), static_cast<pid_t>(zombie));

    // A thread has a /proc entry of its own but is no process.
    std::atomic<long> tid{0};
    // Keeps the thread, and with it the /proc entry, in existence while the checks run. It must be
    // set before join(), which would otherwise wait forever.
    std::atomic<bool> done{false};
    std::thread thread([&] {
        tid = ::syscall(SYS_gettid);
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Zero means that the thread has not stored its id yet.
    QTRY_VERIFY_WITH_TIMEOUT(tid != 0, 10000);
    QVERIFY(QFile::exists(QStringLiteral("/proc/%1/status").arg(tid.load())));
    QVERIFY(!platform::is_process_alive(tid));
    done = true;
    thread.join();

    // In kill(), 0 and -1 address groups of processes, so a probe that passed them on would find
    // something alive.
    QVERIFY(!platform::is_process_alive(0));
    QVERIFY(!platform::is_process_alive(-1));
}

void ProcessTableTest::kill_ends_a_process_and_a_gone_one_is_skippable() {
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(sleeper.waitForStarted(10000));
    const Pid pid = sleeper.processId();

    platform::kill_process(pid);
    QVERIFY(sleeper.waitForFinished(10000));
    // QProcess reports an end by signal as CrashExit, which tells the kill from a sleep that ran
    // out.
    QCOMPARE(sleeper.exitStatus(), QProcess::CrashExit);
    QVERIFY(!platform::is_process_alive(pid));

    // Reaped now: every question about it is the quiet "vanished" kind.
    const auto gone = ProcessErrc::no_such_process;
    QCOMPARE(error_code_of([&] { platform::kill_process(pid); }), gone);
    QCOMPARE(error_code_of([&] { platform::process_name(pid); }), gone);
    QCOMPARE(error_code_of([&] { platform::process_arguments(pid); }), gone);
    // Goes through the exception itself once more, because error_code_of hands back only the code,
    // not the message or the skippable flag.
    try {
        platform::kill_process(pid);
    } catch (const ProcessError& error) {
        QVERIFY(error.skippable());
        QVERIFY(QByteArray(error.what()).contains(QByteArray::number(static_cast<qlonglong>(pid))));
    }
    // Skippable must depend on the code: an unspecified failure may not be passed over like a
    // vanished process.
    QVERIFY(!ProcessError(ProcessErrc::other, "x").skippable());
}

void ProcessTableTest::forbidden_and_invalid_targets_are_refused() {
    // In a child of its own group and, when we are root, as the unprivileged "nobody": a broken
    // guard then harms nobody but that child, and root cannot hide a missing permission check.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        const bool dropped_root = ::geteuid() == 0;
        if (dropped_root && ::setuid(65534) != 0) {
            ::_exit(10);
        }
        // Collects one bit for each group of checks, since the forked child cannot report through
        // Qt Test. An exit status of 3 means that both kill checks failed. The sum never exceeds
        // 7, so 10 stays free for the failed change of user.
        int failures = 0;
        // Process 1 exists but belongs to root, so an unprivileged caller must get a refusal and
        // not "no such process".
        if (error_code_of([] { platform::kill_process(1); }) != ProcessErrc::access_denied) {
            failures |= 1;
        }
        // 0 and negative ids address process groups in kill(); they must never reach it.
        // -1 (every process we may signal) only as "nobody", never as a real user.
        for (Pid pid : {Pid{0}, Pid{-1}, Pid{-2}}) {
            if (pid == -1 && !dropped_root) {
                continue;
            }
            if (error_code_of([pid] { platform::kill_process(pid); }) !=
                ProcessErrc::no_such_process) {
                failures |= 2;
            }
        }
        if (error_code_of([] { platform::process_name(0); }) != ProcessErrc::no_such_process) {
            failures |= 4;
        }
        ::_exit(failures);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A signal that reached the child's own group would have ended it before it could exit, so
    // this is checked before the exit status, which has no meaning otherwise.
    QVERIFY2(WIFEXITED(status), "the child was killed: a group id reached kill()");
    QVERIFY2(WEXITSTATUS(status) != 10, "cannot drop root rights");
    QCOMPARE(WEXITSTATUS(status), 0);
}

void ProcessTableTest::tells_our_processes_from_other_users() {
    // Reads a new table on each call. The empty result for a pid that is not listed equals neither
    // true nor false, so a missing process cannot pass for one of another user.
    auto same_user_of = [](Pid pid) -> std::optional<bool> {
        for (const auto& info : platform::list_processes()) {
            if (info.pid == pid) {
                return info.same_user;
            }
        }
        return std::nullopt;
    };
    QProcess ours;
    ours.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(ours.waitForStarted(10000));
    QCOMPARE(same_user_of(platform::current_process_id()), std::optional<bool>(true));
    QCOMPARE(same_user_of(ours.processId()), std::optional<bool>(true));

    // Declared outside the branch so that the common cleanup below can name it; when it was never
    // started, the kill has no process to act on.
    QProcess other;
    // As root, process 1 belongs to the same user, so a process of another user has to be made.
    // Without root that is not possible, but process 1 can then serve as the foreign one.
    if (platform::running_as_root()) {
        other.start(
            QStringLiteral("setpriv"),
            {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
             QStringLiteral("--clear-groups"), QStringLiteral("sleep"), QStringLiteral("30")});
        QVERIFY(other.waitForStarted(10000));
        // setpriv changes user and then becomes sleep, with the same pid.
        QTRY_VERIFY_WITH_TIMEOUT(platform::process_name(other.processId()) == std::string("sleep"),
                                 10000);
        QCOMPARE(same_user_of(other.processId()), std::optional<bool>(false));
    } else {
        QCOMPARE(same_user_of(1), std::optional<bool>(false));  // init runs as root
    }
    // Both get the signal before either wait, so neither sleeper runs on while the other is being
    // collected.
    ours.kill();
    other.kill();
    ours.waitForFinished(10000);
    other.waitForFinished(10000);
}

QBB_TEST_GUILESS_MAIN(ProcessTableTest)
#include "tst_process_table.moc"
