/*
 * Checks the logger through two windows: LogCapture objects, which collect finished records in
 * memory, and a redirected file descriptor 2, which shows the bytes that reach standard error. The
 * level outlives each test and is not put back, so slot order matters: Qt Test runs slots as
 * declared, and the check of the initial level has to precede the first set_logging_level call.
 * The later tests set the level they need themselves.
 */
#include <fcntl.h>
#include <unistd.h>
#include <QtTest>

#include "common/test_main.h"

#include "browser/log.h"
#include "browser/testing/log_capture.h"

using browser::testing::LogCapture;

namespace {

// Groups: 1 is date and time to the second, 2 the milliseconds, 3 the level name, 4 the message.
// The dot has to match newlines too, or a message of several lines would not match.
const QRegularExpression LINE(
    QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}),(\d{3}) - (DEBUG|INFO|WARNING|ERROR) - (.*)$)"),
    QRegularExpression::DotMatchesEverythingOption);

// Everything written to file descriptor 2 while body runs.
QByteArray stderr_of(const std::function<void()>& body) {
    QTemporaryFile file;
    if (!file.open()) {
        return {};
    }
    // Empties the stdio buffer first, so that earlier output still goes to the real stderr and not
    // into the file.
    std::fflush(stderr);
    // Keeps the real stderr open under another number, since dup2 closes what descriptor 2
    // referred to.
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    body();
    // Has to come before descriptor 2 is restored, or text still buffered from body would miss the
    // file.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The duplicated descriptor shares its offset with the file, so the writes left it at the end.
    file.seek(0);
    return file.readAll();
}

}  // namespace

class TestLog : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Runs first: nothing has set the level yet.
    void info_level_until_first_call();
    void line_format_data();
    void line_format();
    void writes_to_standard_error();
    void set_logging_level_cases();
};

void TestLog::info_level_until_first_call() {
    LogCapture capture;
    browser::log_debug(QStringLiteral("hidden detail"));
    browser::log_info(QStringLiteral("shown"));
    QCOMPARE(capture.records().size(), 1);
    QVERIFY(capture.records().first().endsWith(QStringLiteral(" - INFO - shown")));
}

void TestLog::line_format_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("debug") << int(browser::LogLevel::Debug) << "DEBUG"
                           << "a - b";
    QTest::newRow("info") << int(browser::LogLevel::Info) << "INFO"
                          << "Grüße ✓";
    QTest::newRow("warning") << int(browser::LogLevel::Warning) << "WARNING"
                             << "w";
    QTest::newRow("error, several lines") << int(browser::LogLevel::Error) << "ERROR"
                                          << "Traceback:\n  frame 1\n  frame 2";
}

void TestLog::line_format() {
    QFETCH(int, level);
    QFETCH(QString, name);
    QFETCH(QString, message);
    // Called before the capture exists: switching debug on logs a record of its own, which would
    // make the count below 2.
    browser::set_logging_level(true);
    LogCapture capture;
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    browser::log_message(static_cast<browser::LogLevel>(level), message);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QCOMPARE(capture.records().size(), 1);
    const auto match = LINE.match(capture.records().first());
    QVERIFY2(match.hasMatch(), qPrintable(capture.records().first()));
    QCOMPARE(match.captured(3), name);
    QCOMPARE(match.captured(4), message);
    // Local time (the test runs in a zone far from UTC), to the second.
    const QDateTime stamp =
        QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The stamp has no milliseconds, so the lower bound drops its own too: a start of 12:00:04.700
    // becomes 12:00:04.000.
    QVERIFY2(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after,
             qPrintable(match.captured(1)));
}

void TestLog::writes_to_standard_error() {
    browser::set_logging_level(false);
    const QByteArray written = stderr_of([] {
        browser::log_warning(QStringLiteral("to stderr"));
        browser::log_debug(QStringLiteral("filtered"));
    });
    const QString text = QString::fromUtf8(written);
    QVERIFY2(text.endsWith(QStringLiteral(" - WARNING - to stderr\n")), qPrintable(text));
    // One newline means one line: the debug message left nothing behind.
    QCOMPARE(text.count(QLatin1Char('\n')), 1);
    QVERIFY(LINE.match(text.trimmed()).hasMatch());
}

void TestLog::set_logging_level_cases() {
    // Opened before the level changes, so the announcement is record 0 and "detail 1" is record 1.
    LogCapture capture;
    browser::set_logging_level(true);
    QCOMPARE(browser::logging_level(), browser::LogLevel::Debug);
    browser::log_debug(QStringLiteral("detail 1"));
    QCOMPARE(capture.records().size(), 2);
    QVERIFY(capture.records()[0].endsWith(QStringLiteral(" - DEBUG - Debug logging enabled")));
    QVERIFY(capture.records()[1].endsWith(QStringLiteral(" - DEBUG - detail 1")));

    capture.clear();
    browser::set_logging_level(false);
    QCOMPARE(browser::logging_level(), browser::LogLevel::Info);
    browser::log_debug(QStringLiteral("detail 2"));
    browser::log_info(QStringLiteral("i"));
    browser::log_warning(QStringLiteral("w"));
    browser::log_error(QStringLiteral("e"));
    QCOMPARE(capture.records().size(), 3);  // no "Debug logging enabled", no detail 2
    QVERIFY(!capture.contains(QStringLiteral("detail 2")));
    QVERIFY(capture.records()[2].endsWith(QStringLiteral(" - ERROR - e")));

    {  // nested captures both see a record; the inner one stops seeing at its end
        LogCapture inner;
        browser::log_info(QStringLiteral("both"));
        QVERIFY(inner.contains(QStringLiteral("both")));
    }
    // Logged after inner is destroyed; the outer capture must still be receiving.
    browser::log_info(QStringLiteral("outer only"));
    QVERIFY(capture.contains(QStringLiteral("both")) &&
            capture.contains(QStringLiteral("outer only")));
}

QBB_TEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
