// The batch processor's record of a question whose bid attempt failed, on a scripted page whose
// question page fails to open, on the recording clock: a network failure or a time-out leaves the
// question unrecorded for later cycles until its failures have lasted two minutes and three
// cycles in one browser session; any other failure is recorded at once.
#include <QTemporaryDir>
#include <QtTest>

#include "common/test_main.h"

#include "async/pacing.h"
#include "browser/batch.h"
#include "browser/history_files.h"
#include "browser/selectors.h"
#include "browser/settings.h"
#include "browser/testing/recording_status.h"
#include "common/run_task.h"
#include "support/scripted_page.h"

using browser::testing::ScriptedPage;
using Json = nlohmann::ordered_json;

using test_common::run_task;

namespace {

// The store files this question under "42", the number that ends this address. recorded() and the
// entry lookups below use that key, so a new ending means changing them too.
const QString BATCH_QUESTION_URL =
    QStringLiteral("https://www.quillory.com/questions/lab-report-42");

Json batch_question() {
    return Json{{"title", "Lab report"}, {"url", BATCH_QUESTION_URL.toStdString()},
                {"bid_count", "0"},      {"timestamp", "3 days"},
                {"field", ""},           {"price", 40},
                {"deadline", "3 days"},  {"client_name", nullptr}};
}

template <typename T>
QList<T> repeated(int count, T value) {
    QList<T> list;
    for (int i = 0; i < count; ++i) {
        list << value;
    }
    return list;
}

enum class Failure { None, Refused, Timeout, Crashed };

struct Fixture {
    Fixture() : installed(pacing), status([this] { return settings; }) {
        settings = browser::runner_default_settings();
        settings[browser::settings::KEY_USER_DATA_PATH] = dir.path().toStdString();
        settings["enable_sponsor_bids"] = false;
        browser::processed_question_store() = browser::ProcessedQuestionStore{};
        browser::reset_network_failures();
        // The page, once it opens: a bid form whose submit leads to the tutor's bid page.
        for (const char* key : {"detail_place_bid_button", "bid_form", "bid_pay_now_input",
                                "bid_pay_later_input", "bid_submit_button"}) {
            page.set_present(browser::SELECTORS[key], true);
        }
        page.on_click = [this](const QString& selector) {
            if (selector == browser::SELECTORS["bid_submit_button"]) {
                page.current_url = QStringLiteral("https://www.quillory.com/tutor/bids/42");
            }
        };
    }

    // One batch with the question, its page failing as `failure` says.
    void batch(Failure failure, const Json& question = batch_question()) {
        page.on_goto = [failure](const QString& url) {
            switch (failure) {
                case Failure::None:
                    return;
                case Failure::Refused:
                    throw devtools::Error("net::ERR_CONNECTION_REFUSED at " + url.toStdString());
                case Failure::Timeout:
                    throw devtools::TimeoutError(async::timeout_message(15000));
                case Failure::Crashed:
                    throw devtools::Error(std::string("Target page crashed"));
            }
        };
        run_task(browser::_process_question_batch(
            page, {question}, 0, 0, settings, status.callback(), QStringLiteral("refresh cycle"),
            [this] { return settings; }));
    }

    bool recorded() const { return browser::processed_question_store().contains("42"); }
    QString reason() const {
        const Json entry = browser::processed_question_store().entries.value("42", Json());
        return QString::fromStdString(entry.value("status_reason", ""));
    }

    QTemporaryDir dir;
    async::FakePacing pacing;
    async::PacingOverride installed;
    browser::SettingsRecord settings;
    ScriptedPage page;
    browser::testing::RecordingStatus status;
};

}  // namespace

// Needed for Failure to serve as a test column, and it has to stand at global scope, after the
// enum and outside the unnamed namespace.
Q_DECLARE_METATYPE(Failure)

class TestBatch : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void failed_question_is_recorded_or_left_for_retry_data();
    void failed_question_is_recorded_or_left_for_retry();
    void question_is_bid_when_its_page_comes_back();
    void network_failures_start_again_in_a_new_session();
};

void TestBatch::failed_question_is_recorded_or_left_for_retry_data() {
    QTest::addColumn<Failure>("failure");
    // Seconds on the recording clock before each batch (each batch adds its own 1.2 s pause).
    QTest::addColumn<QList<double>>("gaps");
    // Whether the question is in the store after each batch.
    QTest::addColumn<QList<bool>>("recorded");
    QTest::addColumn<QString>("deadline");  // the listed deadline
    QTest::addColumn<QString>("reason");

    const QString refused = QStringLiteral("bid_failed_unknown (Error)");
    const QString days = QStringLiteral("3 days");
    // Failures 11.2 s apart: the twelfth, at 123.2 s, is the first two minutes after the first.
    QTest::newRow("refused every few seconds") << Failure::Refused << repeated(12, 10.0)
                                               << (repeated(11, false) << true) << days << refused;
    QTest::newRow("refused a minute apart") << Failure::Refused << QList<double>{0, 60, 60}
                                            << QList<bool>{false, false, true} << days << refused;
    // Two minutes have passed at the second failure, but only two cycles.
    QTest::newRow("refused twice, far apart") << Failure::Refused << QList<double>{0, 300, 1}
                                              << QList<bool>{false, false, true} << days << refused;
    QTest::newRow("time-out") << Failure::Timeout << QList<double>{0, 60, 60}
                              << QList<bool>{false, false, true} << days
                              << "bid_failed_unknown (TimeoutError)";
    // The recording clock starts at 12:00 UTC: the deadline passes between the two tries.
    QTest::newRow("deadline passed")
        << Failure::Refused << QList<double>{0, 60} << QList<bool>{false, true}
        << "2026-01-01T12:00:30Z" << refused;
    QTest::newRow("browser error")
        << Failure::Crashed << QList<double>{0} << QList<bool>{true} << days << refused;
}

void TestBatch::failed_question_is_recorded_or_left_for_retry() {
    QFETCH(Failure, failure);
    QFETCH(QList<double>, gaps);
    QFETCH(QList<bool>, recorded);
    QFETCH(QString, deadline);
    QFETCH(QString, reason);
    QCOMPARE(gaps.size(), recorded.size());
    Fixture f;
    Json question = batch_question();
    question["deadline"] = deadline.toStdString();
    const QString file = QDir(f.dir.path()).filePath(browser::PROCESSED_QUESTIONS_FILE);
    for (int attempt = 0; attempt < recorded.size(); ++attempt) {
        f.pacing.advance(gaps.at(attempt));
        f.batch(failure, question);
        QCOMPARE(f.recorded(), recorded.at(attempt));
        QCOMPARE(QFile::exists(file), recorded.at(attempt));
    }
    QCOMPARE(f.reason(), reason);
    QCOMPARE(browser::load_processed_question_data(file).contains("42"), true);
    // Every attempt is reported; only the recorded one as a question_event.
    QCOMPARE(int(f.status.events().size()), 1);
    QCOMPARE(f.status.messages().filter(QStringLiteral("Network trouble")).size(),
             recorded.size() - 1);
    QCOMPARE(f.page.goto_count, recorded.size());
}

// A question page refused for 15 s while cycles come every 2 s: every failure is reported with
// how long it has lasted, and the first cycle after the outage bids.
void TestBatch::question_is_bid_when_its_page_comes_back() {
    Fixture f;
    const QDateTime outage_end = f.pacing.now().addSecs(15);
    int failures = 0;
    QDateTime first_failure;
    QDateTime last_failure;
    while (f.pacing.now() < outage_end) {
        f.batch(Failure::Refused);
        QVERIFY(!f.recorded());
        ++failures;
        last_failure = f.pacing.now();
        if (failures == 1) {
            first_failure = last_failure;
        }
        f.pacing.advance(2.0);
    }
    f.batch(Failure::None);
    QVERIFY(f.recorded());
    QCOMPARE(f.reason(), QStringLiteral("bid_successful"));
    QCOMPARE(int(f.status.events().size()), 1);
    const QStringList warnings = f.status.messages().filter(QStringLiteral("Network trouble"));
    QCOMPARE(warnings.size(), failures);
    QVERIFY(failures > browser::NETWORK_RETRY_CYCLES);
    QCOMPARE(warnings.first(), QStringLiteral("Warning: Network trouble on 'Lab report' (attempt "
                                              "1, for 0 s): it will be tried again in a later "
                                              "cycle."));
    QCOMPARE(warnings.last(), QStringLiteral("Warning: Network trouble on 'Lab report' (attempt "
                                             "%1, for %2 s): it will be tried again in a later "
                                             "cycle.")
                                  .arg(failures)
                                  .arg(first_failure.secsTo(last_failure)));
    QVERIFY(!browser::network_retry_of("42"));
}

void TestBatch::network_failures_start_again_in_a_new_session() {
    Fixture f;
    f.batch(Failure::Refused);
    f.pacing.advance(200);
    f.batch(Failure::Refused);
    QVERIFY(!f.recorded());
    QCOMPARE(browser::network_retry_of("42")->cycles, 2);
    browser::reset_network_failures();
    QVERIFY(!browser::network_retry_of("42"));
    // A new session counts from its own first failure: two minutes and three cycles again.
    f.batch(Failure::Refused);
    f.pacing.advance(200);
    f.batch(Failure::Refused);
    QVERIFY(!f.recorded());
    f.batch(Failure::Refused);
    QVERIFY(f.recorded());
}

QBB_TEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
