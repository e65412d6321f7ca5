#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <system_error>
#include "common/test_main.h"

#include "platform/child_process.h"
#include "platform/process.h"
#include "platform/runtime_descriptors.h"

using platform::ChildProcess;
using platform::Pid;

namespace {

// The marker also serves the polling checks: a file that does not exist yet reads as a mismatch,
// and the poll goes on.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The file is closed on return. That matters for the wrapper script below, as Linux refuses to
// execute a file that is still open for writing.
void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Field `index` (1-based, as in proc(5)) of /proc/PID/stat, read independently of the code under
// test.
long long stat_field(Pid pid, int index) {
    const QByteArray stat = read_file(QStringLiteral("/proc/%1/stat").arg(pid));
    // The program name stands in parentheses and may itself hold spaces or parentheses, so only
    // the last ')' marks its end.
    const int close = stat.lastIndexOf(')');
    if (close < 0) {
        return -1;
    }
    // The text after ") " begins with field 3, hence the offset: field 4, the parent, is at index
    // 1 and field 6, the session, at index 3.
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    return index - 3 < rest.size() ? rest.at(index - 3).toLongLong() : -1;
}

}  // namespace

class ProcessStartTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void output_lands_in_the_file_truncated_at_each_start();
    void child_starts_in_a_clean_environment();
    void child_talks_over_descriptors_3_and_4();
    void windows_runtime_descriptor_block_layout();
    void killed_child_is_seen_ended_within_the_wait();
    void destroying_a_running_child_kills_and_reaps_it();
    void child_dies_with_its_killed_owner();
    void detached_process_is_independent();
    void unstartable_programs_give_the_systems_error_data();
    void unstartable_programs_give_the_systems_error();

  private:
    // Assigning a new directory in init() destroys the previous one, which deletes its files.
    std::unique_ptr<QTemporaryDir> dir_;
    QString path(const QString& name) const { return dir_->filePath(name); }
};

void ProcessStartTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void ProcessStartTest::output_lands_in_the_file_truncated_at_each_start() {
    const QString log = path(QStringLiteral("chrome_debug.log"));
    // Much longer than what the children print, so any old content left in the log would show in
    // the comparison.
    write_file(log, QByteArray(4096, 'x'));

    ChildProcess first = ChildProcess::start(
        "sh", {"-c", "echo to-stdout; echo to-stderr >&2; exit 3"}, log.toStdString());
    QVERIFY(first.valid());
    QVERIFY(first.wait_for_exit(10000));
    QCOMPARE(first.exit_code(), std::optional<int>(3));
    // Both streams must share one position in the file. Two independent opens would each begin at
    // the start, and the second line would overwrite the first.
    QCOMPARE(read_file(log), QByteArray("to-stdout\nto-stderr\n"));

    ChildProcess second = ChildProcess::start("sh", {"-c", "echo again"}, log.toStdString());
    QVERIFY(second.wait_for_exit(10000));
    QCOMPARE(second.exit_code(), std::optional<int>(0));
    QCOMPARE(read_file(log), QByteArray("again\n"));
}

void ProcessStartTest::child_starts_in_a_clean_environment() {
    // A descriptor of ours without close-on-exec, as a careless socket would be.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // Numbers 0 to 2 are the standard streams, which the child has in any case, so the probe would
    // prove nothing with one of them.
    QVERIFY(leaked > 2);
    const QString log = path(QStringLiteral("out.log"));
    const QString work = path(QStringLiteral("work dir"));
    QVERIFY(QDir().mkpath(work));
    // Prints three lines: whether the descriptor number exists in the shell, what one read from
    // standard input gives, and the working directory. An input at its end leaves $line empty and
    // does not block.
    const std::string script = "test -e /proc/self/fd/" + std::to_string(leaked) +
                               " && echo fd-leaked || echo fd-clean; "
                               "read line; echo \"stdin=[$line]\"; pwd";
    ChildProcess child =
        ChildProcess::start("sh", {"-c", script}, log.toStdString(), work.toStdString());
    // The result is stored first so that the descriptor gets closed even when the check below
    // fails and returns.
    const bool ended = child.wait_for_exit(10000);
    ::close(leaked);
    QVERIFY(ended);
    QCOMPARE(read_file(log), "fd-clean\nstdin=[]\n" + work.toUtf8() + "\n");
}

void ProcessStartTest::child_talks_over_descriptors_3_and_4() {
    // Our own low descriptors (as 3 and 4 often are) must neither leak nor take the pipes' place.
    const int leaked_a = ::open("/dev/null", O_RDONLY);
    const int leaked_b = ::open("/dev/null", O_RDONLY);
    QVERIFY(leaked_a > 2 && leaked_b > 2);
    const QString log = path(QStringLiteral("out.log"));
    // Lists its descriptors (from a child, which opens none in the shell), then copies what
    // arrives on 3 to 4 until 3 ends.
    const std::string script = "ls /proc/$$/fd; cat <&3 >&4";
    platform::ChildPipes pipes;
    ChildProcess child = ChildProcess::start("sh", {"-c", script}, log.toStdString(), {}, &pipes);
    ::close(leaked_a);
    ::close(leaked_b);
    QVERIFY(pipes.requests.valid() && pipes.replies.valid());

    const std::string request("{\"id\":1}\0{\"id\":2}\0", 18);
    QCOMPARE(pipes.requests.write_some(request.data(), request.size()),
             std::ptrdiff_t(request.size()));
    pipes.requests.close();  // the child's cat sees the end and exits
    std::string replies;
    char buffer[256];
    for (std::ptrdiff_t got; (got = pipes.replies.read_some(buffer, sizeof buffer)) > 0;) {
        replies.append(buffer, static_cast<std::size_t>(got));
    }
    QCOMPARE(replies, request);  // the end of the stream came once the child had gone
    QVERIFY(child.wait_for_exit(10000));
    QCOMPARE(read_file(log), QByteArray("0\n1\n2\n3\n4\n"));
}

// The bytes a Windows child's C runtime reads its descriptors from (the same code builds them on
// Windows): count, one flag byte each, then the handles, packed, in descriptor order.
void ProcessStartTest::windows_runtime_descriptor_block_layout() {
    const std::vector<std::uintptr_t> handles{0x10, 0x24, 0x24, 0x1000000000000038ULL, 0x4c};
    const std::vector<unsigned char> block = platform::detail::runtime_descriptor_block(handles, 3);
    QCOMPARE(block.size(), std::size_t(4 + 5 + 5 * 8));
    std::uint32_t count = 0;
    std::memcpy(&count, block.data(), 4);
    QCOMPARE(count, 5U);
    // Open for 0 to 2; open and a pipe for 3 and 4.
    QCOMPARE(std::vector<unsigned char>(block.begin() + 4, block.begin() + 9),
             (std::vector<unsigned char>{0x01, 0x01, 0x01, 0x09, 0x09}));
    for (std::size_t i = 0; i < handles.size(); ++i) {
        std::uint64_t handle = 0;
        std::memcpy(&handle, block.data() + 9 + i * 8, 8);
        QCOMPARE(handle, std::uint64_t(handles[i]));
    }
}

void ProcessStartTest::killed_child_is_seen_ended_within_the_wait() {
    ChildProcess child = ChildProcess::start("sleep", {"30"}, path("log").toStdString());
    const Pid pid = child.pid();
    QVERIFY(pid > 0);
    QVERIFY(platform::is_process_alive(pid));
    QVERIFY(!child.has_exited());
    // A wait that runs out only reports false; the child goes on running and has no exit code yet.
    QVERIFY(!child.wait_for_exit(20));
    QCOMPARE(child.exit_code(), std::nullopt);

    child.kill();
    QVERIFY(child.wait_for_exit(10000));
    QVERIFY(child.has_exited());
    // Death by a signal is reported the way shells do it, as 128 plus the signal number: 128 + 9 =
    // 137 for SIGKILL.
    QCOMPARE(child.exit_code(), std::optional<int>(128 + SIGKILL));
    QVERIFY(!platform::is_process_alive(pid));
    child.kill();  // twice is harmless
    QVERIFY(child.wait_for_exit(0));
}

void ProcessStartTest::destroying_a_running_child_kills_and_reaps_it() {
    Pid pid = 0;
    {
        ChildProcess child = ChildProcess::start("sleep", {"30"}, path("log").toStdString());
        ChildProcess moved = std::move(child);  // the moved-from one owns nothing any more
        QVERIFY(!child.valid());
        // With nothing to wait for, the wait counts as fulfilled at once.
        QVERIFY(child.wait_for_exit(0));
        // Copied out because the checks come after the object is gone; its destructor runs at the
        // closing brace.
        pid = moved.pid();
        QVERIFY(platform::is_process_alive(pid));
    }
    QVERIFY(!platform::is_process_alive(pid));
    // is_process_alive also says false for a zombie, so only the missing /proc entry proves that
    // the child was reaped.
    QVERIFY2(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), "left as a zombie");
}

// The child is started through a wrapper script that execs the real program in the same process,
// as the browser's launcher does; the owner is then killed with SIGKILL.
void ProcessStartTest::child_dies_with_its_killed_owner() {
    const QString wrapper = path(QStringLiteral("wrapper"));
    write_file(wrapper, "#!/bin/sh\nexec sleep 300\n");
    QFile::setPermissions(wrapper, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QProcess owner;
    owner.start(QStringLiteral(CHILD_OWNER), {path(QStringLiteral("child.log")), wrapper});
    QVERIFY(owner.waitForStarted(10000));
    QVERIFY(owner.waitForReadyRead(30000));
    // The helper program prints the pid of its child as its first line.
    const Pid child = owner.readLine().trimmed().toLongLong();
    QVERIFY(child > 0);
    // Ends the 300-second sleeper if one of the checks below fails and returns early. It is not a
    // child of this process, so nothing else here would stop it.
    struct EndLeftover {
        Pid pid;
        ~EndLeftover() {
            if (platform::is_process_alive(pid)) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
    } leftover{child};
    // Past the wrapper's exec: the signal must survive it.
    QTRY_COMPARE_WITH_TIMEOUT(read_file(QStringLiteral("/proc/%1/comm").arg(child)),
                              QByteArray("sleep\n"), 30000);

    // SIGKILL leaves the owner no chance to run destructors or handlers, so the child's death
    // cannot come from cleanup code in the owner.
    owner.kill();
    QVERIFY(owner.waitForFinished(10000));
    // Generous for a loaded machine; a child that outlived its owner stays for good.
    QTRY_VERIFY_WITH_TIMEOUT(!platform::is_process_alive(child), 30000);
}

void ProcessStartTest::detached_process_is_independent() {
    const QString work = path(QStringLiteral("detached"));
    QVERIFY(QDir().mkpath(work));
    const int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec
    QVERIFY(leaked > 2);
    // Relative file names show the working directory; $$ is the started program's own pid.
    const std::string script = "test -e /proc/self/fd/" + std::to_string(leaked) +
                               " && s=fd-leaked || s=fd-clean; echo $s > fd.txt; "
                               "echo $$ > pid.txt; exec sleep 30";
    const Pid pid = platform::start_detached("sh", {"-c", script}, work.toStdString());
    ::close(leaked);
    const QString pid_file = QDir(work).filePath(QStringLiteral("pid.txt"));
    // The redirection creates pid.txt before echo fills it, so the final newline is the sign of a
    // complete file. fd.txt is written earlier in the script and is therefore complete too.
    QTRY_VERIFY_WITH_TIMEOUT(read_file(pid_file).endsWith('\n'), 10000);
    QCOMPARE(read_file(pid_file).trimmed().toLongLong(), pid);
    QCOMPARE(read_file(QDir(work).filePath(QStringLiteral("fd.txt"))), QByteArray("fd-clean\n"));
    QVERIFY(platform::is_process_alive(pid));
    QVERIFY(stat_field(pid, 4) != ::getpid());   // not our child: nothing of ours must reap it
    QVERIFY(stat_field(pid, 6) != ::getsid(0));  // nor in our session

    platform::kill_process(pid);
    // It is no child of ours, so there is no exit to wait for; its end can only be polled.
    QTRY_VERIFY_WITH_TIMEOUT(!platform::is_process_alive(pid), 10000);
}

void ProcessStartTest::unstartable_programs_give_the_systems_error_data() {
    QTest::addColumn<bool>("detached");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("outputFile");
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("named");  // what the message must name

    // Placeholders: "@" stands for the test's temporary directory.
    struct Case {
        const char* name;
        const char* program;
        const char* output;
        const char* work;
        int error;
        const char* named;
        // Set for the output file case, as start_detached takes no such argument. Five cases for a
        // child and four detached make nine rows.
        bool child_only;
    };
    const Case cases[] = {
        {"missing path", "@/no-such-browser", "@/log", "", ENOENT, "@/no-such-browser", false},
        {"unknown name on PATH", "qbb-no-such-program", "@/log", "", ENOENT, "qbb-no-such-program",
         false},
        {"not executable", "@/plain.txt", "@/log", "", EACCES, "@/plain.txt", false},
        {"missing working directory", "sh", "@/log", "@/gone", ENOENT, "@/gone", false},
        {"output file unwritable", "sh", "@/gone/log", "", ENOENT, "@/gone/log", true},
    };
    for (const Case& c : cases) {
        for (const bool detached : {false, true}) {
            if (detached && c.child_only) {
                continue;
            }
            QTest::addRow("%s, %s", detached ? "detached" : "child", c.name)
                << detached << QString(c.program) << QString(c.output) << QString(c.work) << c.error
                << QString(c.named);
        }
    }
}

void ProcessStartTest::unstartable_programs_give_the_systems_error() {
    QFETCH(bool, detached);
    QFETCH(QString, program);
    QFETCH(QString, outputFile);
    QFETCH(QString, workingDirectory);
    QFETCH(int, error);
    QFETCH(QString, named);
    // Rows hold "@" because init() makes a new directory for each row, after the table was built.
    // The text is taken by value since replace() changes it in place.
    const auto expand = [this](QString text) {
        return text.replace(QLatin1Char('@'), dir_->path()).toStdString();
    };
    // Exists and is readable but has no execute permission, which is what the EACCES row needs.
    write_file(path(QStringLiteral("plain.txt")), "echo never\n");

    try {
        if (detached) {
            platform::start_detached(expand(program), {"-c", "true"}, expand(workingDirectory));
        } else {
            ChildProcess::start(expand(program), {"-c", "true"}, expand(outputFile),
                                expand(workingDirectory));
        }
        // Reached only when nothing was thrown, that is when the program started after all.
        QFAIL("started");
    } catch (const std::system_error& failure) {
        const QByteArray what = failure.what();
        // Equality of error codes includes the category, so the same number in another category
        // would fail here.
        QCOMPARE(failure.code(), std::error_code(error, std::generic_category()));
        QVERIFY2(what.contains(std::strerror(error)), what.constData());
        QVERIFY2(what.contains(QByteArray::fromStdString(expand(named))), what.constData());
    }
}

QBB_TEST_GUILESS_MAIN(ProcessStartTest)
#include "tst_process_start.moc"
