// The batch processor's record of a question whose bid attempt failed, on a scripted page whose
// question page fails to open: a network failure or a time-out leaves the question unrecorded for
// later cycles, at most three attempts per browser session; any other failure is recorded at once.
#include <QTemporaryDir>
#include <QtTest>

#include "common/test_main.h"

#include "async/pacing.h"
#include "browser/batch.h"
#include "browser/history_files.h"
#include "browser/settings.h"
#include "browser/testing/recording_status.h"
#include "common/run_task.h"
#include "support/scripted_page.h"

using browser::testing::ScriptedPage;
using Json = nlohmann::ordered_json;

using test_common::run_task;

namespace {

const QString BATCH_QUESTION_URL =
    QStringLiteral("https://www.quillory.com/questions/lab-report-42");

Json batch_question() {
    return Json{{"title", "Lab report"}, {"url", BATCH_QUESTION_URL.toStdString()},
                {"bid_count", "0"},      {"timestamp", "3 days"},
                {"field", ""},           {"price", 40},
                {"deadline", "3 days"},  {"client_name", nullptr}};
}

enum class Failure { Refused, Timeout, Crashed };

struct Fixture {
    Fixture() : installed(pacing), status([this] { return settings; }) {
        settings = browser::runner_default_settings();
        settings[browser::settings::KEY_USER_DATA_PATH] = dir.path().toStdString();
        browser::processed_question_store() = browser::ProcessedQuestionStore{};
        browser::reset_network_failures();
    }

    // One batch with the question, its page failing as `failure` says.
    void batch(Failure failure) {
        page.on_goto = [failure](const QString& url) {
            switch (failure) {
                case Failure::Refused:
                    throw devtools::Error("net::ERR_CONNECTION_REFUSED at " + url.toStdString());
                case Failure::Timeout:
                    throw devtools::TimeoutError(async::timeout_message(15000));
                case Failure::Crashed:
                    throw devtools::Error(std::string("Target page crashed"));
            }
        };
        run_task(browser::_process_question_batch(
            page, {batch_question()}, 0, 0, settings, status.callback(),
            QStringLiteral("refresh cycle"), [this] { return settings; }));
    }

    bool recorded() const { return browser::processed_question_store().contains("42"); }

    QTemporaryDir dir;
    async::FakePacing pacing;
    async::PacingOverride installed;
    browser::SettingsRecord settings;
    ScriptedPage page;
    browser::testing::RecordingStatus status;
};

}  // namespace

Q_DECLARE_METATYPE(Failure)

class TestBatch : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void failed_question_is_recorded_or_left_for_retry_data();
    void failed_question_is_recorded_or_left_for_retry();
    void network_attempts_start_again_in_a_new_session();
};

void TestBatch::failed_question_is_recorded_or_left_for_retry_data() {
    QTest::addColumn<Failure>("failure");
    // Whether the question is in the store after each of three batches.
    QTest::addColumn<QList<bool>>("recorded");
    QTest::addColumn<QString>("reason");
    QTest::newRow("connection refused")
        << Failure::Refused << QList<bool>{false, false, true} << "bid_failed_unknown (Error)";
    QTest::newRow("time-out") << Failure::Timeout << QList<bool>{false, false, true}
                              << "bid_failed_unknown (TimeoutError)";
    QTest::newRow("browser error")
        << Failure::Crashed << QList<bool>{true} << "bid_failed_unknown (Error)";
}

void TestBatch::failed_question_is_recorded_or_left_for_retry() {
    QFETCH(Failure, failure);
    QFETCH(QList<bool>, recorded);
    QFETCH(QString, reason);
    Fixture f;
    const QString file = QDir(f.dir.path()).filePath(browser::PROCESSED_QUESTIONS_FILE);
    for (int attempt = 0; attempt < recorded.size(); ++attempt) {
        f.batch(failure);
        QCOMPARE(f.recorded(), recorded.at(attempt));
        QCOMPARE(QFile::exists(file), recorded.at(attempt));
    }
    const Json entry = browser::processed_question_store().entries.value("42", Json());
    QCOMPARE(QString::fromStdString(entry.value("status_reason", "")), reason);
    QCOMPARE(browser::load_processed_question_data(file).contains("42"), true);
    // Every attempt is reported; only the recorded one as a question_event.
    QCOMPARE(int(f.status.events().size()), 1);
    QStringList retries;
    for (int attempt = 1; attempt < recorded.size(); ++attempt) {
        retries << QStringLiteral(
                       "Warning: Network trouble on 'Lab report' (attempt %1/3): it will "
                       "be tried again in a later cycle.")
                       .arg(attempt);
    }
    QCOMPARE(f.status.messages().filter(QStringLiteral("Network trouble")), retries);
    QCOMPARE(f.page.goto_count, recorded.size());
}

void TestBatch::network_attempts_start_again_in_a_new_session() {
    Fixture f;
    f.batch(Failure::Refused);
    f.batch(Failure::Refused);
    QVERIFY(!f.recorded());
    browser::reset_network_failures();
    f.batch(Failure::Refused);
    f.batch(Failure::Refused);
    QVERIFY(!f.recorded());
    f.batch(Failure::Refused);
    QVERIFY(f.recorded());
    QCOMPARE(browser::network_failures_of("42"), browser::MAX_NETWORK_ATTEMPTS_PER_SESSION);
}

QBB_TEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
