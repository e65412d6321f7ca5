// The results file bid_stats.json: counts per local day, the reasons' names, the 24-hour chart's
// figures, the 90 days kept, the atomic write and an unreadable file kept aside; and the daily
// sponsoring budget's test on today's spend.
#include <QTemporaryDir>
#include <QtTest>

#include "common/file_bytes.h"
#include "common/test_main.h"

#include "browser/bid_stats.h"
#include "browser/settings.h"
#include "browser/sponsor.h"
#include "common/private_mounts.h"

using browser::BidCounts;
using browser::BidStatsDays;
using Json = nlohmann::ordered_json;

using app_test::read_bytes;
using app_test::write_bytes;

namespace {

// A local wall-clock moment, as the engine's clock gives it (UTC).
QDateTime local(int y, int mo, int d, int h, int mi) {
    // The moment is built in the machine's own zone before the conversion, so the days and hours
    // expected below are wall-clock ones. At UTC+2, 23:59 on the 21st is passed on as 21:59 UTC
    // and still has to count for the 21st, hour 23.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toUTC();
}

// One opened page with one bid on it. A positive amount also counts one sponsorship of that many
// cents; with the default 0 both sponsor fields keep their initial value.
BidCounts bid_delta(qint64 cents = 0) {
    BidCounts delta;
    delta.opened = 1;
    delta.bid = 1;
    if (cents > 0) {
        delta.sponsored = 1;
        delta.sponsor_spent_cents = cents;
    }
    return delta;
}

// The key goes through reason_name() first, so "budget_too_low_listing ($1 < $2)" falls on the
// same key as a count entered directly under "budget_too_low_listing".
BidCounts reason_delta(const QString& reason) {
    BidCounts delta;
    delta.opened = 1;
    delta.reasons[browser::reason_name(reason)] = 1;
    return delta;
}

}  // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around every test and every
// data row. A slot ending in _data supplies the rows for the slot of the same name without that
// ending.
class TestBidStats : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void reason_names_data();
    void reason_names();
    void counts_add_up_and_survive_a_reload();
    void day_rolls_over_at_local_midnight();
    void only_the_last_ninety_days_are_kept();
    void unreadable_file_is_kept_aside_data();
    void unreadable_file_is_kept_aside();
    void failed_write_keeps_the_old_file();
    void five_most_frequent_reasons();
    void daily_sponsor_budget_data();
    void daily_sponsor_budget();

  private:
    // Valid between init() and cleanup(), while dir_ is set. The file itself does not exist until
    // a test writes it or records a count.
    QString path() const { return dir_->filePath(QString::fromLatin1(browser::BID_STATS_FILE)); }
    std::unique_ptr<QTemporaryDir> dir_;
};

// A new folder for each run means that no test finds counts left by another.
void TestBidStats::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Destroying the QTemporaryDir removes the folder along with the files kept aside in it.
void TestBidStats::cleanup() {
    dir_.reset();
}

void TestBidStats::reason_names_data() {
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("name");
    QTest::newRow("details in parentheses") << "filter_budget_page ($9.00 < $10.00)"
                                            << "filter_budget_page";
    QTest::newRow("error kind") << "bid_failed_unknown (TimeoutError)"
                                << "bid_failed_unknown";
    QTest::newRow("no details") << "already_bid_on_page"
                                << "already_bid_on_page";
    // The details follow an underscore here instead of a space, so cutting at the parenthesis
    // alone would leave "messaging_error_" and split one reason into two names.
    QTest::newRow("underscore before the details") << "messaging_error_(SessionRefreshRequired)"
                                                   << "messaging_error";
    QTest::newRow("listing filter") << "keyword_on_ignore_list (plagiarism)"
                                    << "keyword_on_ignore_list";
}

void TestBidStats::reason_names() {
    QFETCH(QString, reason);
    QTEST(browser::reason_name(reason), "name");
}

// Five records for one day are merged: opened is 1 + 1 + 1 + 1 = 4 because the listing record
// opens nothing, and bid is 2 because the two reason records carry no bid.
void TestBidStats::counts_add_up_and_survive_a_reload() {
    const QDateTime moment = local(2026, 12, 21, 14, 5);
    BidCounts listed;
    listed.seen = 7;
    listed.passed_filters = 5;
    listed.reasons["budget_too_low_listing"] = 2;
    // An empty result means the write succeeded; on failure the text of the system's error is
    // returned, as failed_write_keeps_the_old_file() shows.
    QVERIFY(browser::record_bid_stats(path(), listed, moment).isEmpty());
    QVERIFY(browser::record_bid_stats(path(), bid_delta(40), moment).isEmpty());
    BidCounts messaged = bid_delta();
    messaged.messaged = 1;
    QVERIFY(browser::record_bid_stats(path(), messaged, moment.addSecs(3600)).isEmpty());
    QVERIFY(browser::record_bid_stats(path(), reason_delta("filter_budget_page ($8.00 < $10.00)"),
                                      moment)
                .isEmpty());
    // This reason joins the two counted from the listing, giving 2 + 1 = 3 under the bare name.
    QVERIFY(
        browser::record_bid_stats(path(), reason_delta("budget_too_low_listing ($1 < $2)"), moment)
            .isEmpty());

    const BidStatsDays days = browser::load_bid_stats(path());
    QCOMPARE(days.size(), std::size_t(1));
    QCOMPARE(days.begin()->first, QDate(2026, 12, 21));
    const BidCounts& day = days.begin()->second;
    QCOMPARE(day.seen, qint64(7));
    QCOMPARE(day.passed_filters, qint64(5));
    QCOMPARE(day.opened, qint64(4));
    QCOMPARE(day.bid, qint64(2));
    QCOMPARE(day.sponsored, qint64(1));
    QCOMPARE(day.sponsor_spent_cents, qint64(40));
    QCOMPARE(day.messaged, qint64(1));
    const std::map<QString, qint64> reasons = {{"budget_too_low_listing", 3},
                                               {"filter_budget_page", 1}};
    QCOMPARE(day.reasons, reasons);
    // The hour comes from the moment passed in: 14:05 counts in slot 14, and 3600 seconds later
    // 15:05 counts in slot 15. The sum over the day then proves that no other hour was touched.
    QCOMPARE(day.bids_by_hour[14], qint64(1));
    QCOMPARE(day.bids_by_hour[15], qint64(1));
    QCOMPARE(std::accumulate(day.bids_by_hour.begin(), day.bids_by_hour.end(), qint64(0)),
             qint64(2));

    // One object per date, written in the files' 4-space, ASCII form.
    const QByteArray bytes = read_bytes(path());
    QVERIFY2(bytes.startsWith("{\n    \"2026-12-21\": {\n        \"seen\": 7,\n"),
             bytes.constData());
}

// The bids at 23:59 and 00:00 are one minute apart but belong to different days, so the spend of
// 25 and 50 cents must not be added up to 75.
void TestBidStats::day_rolls_over_at_local_midnight() {
    QVERIFY(
        browser::record_bid_stats(path(), bid_delta(25), local(2026, 12, 21, 23, 59)).isEmpty());
    QVERIFY(browser::record_bid_stats(path(), bid_delta(50), local(2026, 12, 22, 0, 0)).isEmpty());
    QVERIFY(browser::record_bid_stats(path(), bid_delta(), local(2026, 12, 22, 0, 40)).isEmpty());

    const BidStatsDays days = browser::load_bid_stats(path());
    QCOMPARE(days.size(), std::size_t(2));
    const BidCounts& before = days.at(QDate(2026, 12, 21));
    const BidCounts& after = days.at(QDate(2026, 12, 22));
    QCOMPARE(before.bid, qint64(1));
    QCOMPARE(before.sponsor_spent_cents, qint64(25));
    QCOMPARE(before.bids_by_hour[23], qint64(1));
    QCOMPARE(after.bid, qint64(2));
    QCOMPARE(after.sponsor_spent_cents, qint64(50));
    QCOMPARE(after.bids_by_hour[0], qint64(2));

    // The chart's 24 hours up to 00:50 reach back into yesterday: its 23:00 is the hour before
    // the last slot.
    const auto hours = browser::bids_last_24_hours(days, local(2026, 12, 22, 0, 50));
    // The last slot is the hour in progress, so both bids made at 00:00 and 00:40 fall in it.
    QCOMPARE(hours[23], qint64(2));
    QCOMPARE(hours[22], qint64(1));
    QCOMPARE(std::accumulate(hours.begin(), hours.end(), qint64(0)), qint64(3));
    // A day later yesterday's bids have left the chart.
    const auto later = browser::bids_last_24_hours(days, local(2026, 12, 23, 0, 10));
    // At 00:10 on the 23rd the slots run from 01:00 on the 22nd to the hour 00:00 on the 23rd, so
    // the bids of 00:00 and 00:40 on the 22nd have just dropped out too.
    QCOMPARE(std::accumulate(later.begin(), later.end(), qint64(0)), qint64(0));
}

void TestBidStats::only_the_last_ninety_days_are_kept() {
    const QDate today(2026, 12, 21);
    BidStatsDays days;
    for (int back = 0; back < 100; ++back) {
        // Each day's seen equals its distance from today: yesterday has 1 and the oldest day 100.
        // A day that survives can thus be recognised by its number. Today is left out, so the
        // record below has to add it.
        days[today.addDays(-back - 1)].seen = back + 1;
    }
    QVERIFY(browser::save_bid_stats(path(), days).isEmpty());

    BidCounts delta;
    delta.seen = 1;
    QVERIFY(browser::record_bid_stats(path(), delta, local(2026, 12, 21, 9, 0)).isEmpty());
    const BidStatsDays kept = browser::load_bid_stats(path());
    QCOMPARE(kept.size(), std::size_t(browser::BID_STATS_DAYS_KEPT));
    // Today counts as one of the ninety, which leaves 89 earlier days. The eleven days from 90 to
    // 100 back are dropped.
    QCOMPARE(kept.begin()->first, today.addDays(-89));
    QCOMPARE(kept.rbegin()->first, today);
    QCOMPARE(kept.at(today.addDays(-89)).seen, qint64(89));
}

// The rows cover text cut off in the middle, valid JSON that is not an object, and nesting deep
// enough to exhaust the stack of a recursive parser without a depth limit.
void TestBidStats::unreadable_file_is_kept_aside_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not json") << QByteArray("{\"2026-12-21\": {\"seen\": 3");
    QTest::newRow("an array") << QByteArray("[1, 2]");
    QTest::newRow("nested 100 000 deep") << QByteArray(100000, '[') + QByteArray(100000, ']');
}

// The old bytes are moved aside untouched, and the next count starts a new file.
void TestBidStats::unreadable_file_is_kept_aside() {
    QFETCH(QByteArray, bytes);
    write_bytes(path(), bytes);

    QString kept;
    QVERIFY(browser::load_bid_stats(path(), &kept).empty());
    QVERIFY(!kept.isEmpty());
    QCOMPARE(read_bytes(kept), bytes);
    // The file was moved, not copied. Its absence lets the next record start from no days at all.
    QVERIFY(!QFile::exists(path()));

    QVERIFY(browser::record_bid_stats(path(), bid_delta(), local(2026, 12, 21, 10, 0)).isEmpty());
    const BidStatsDays days = browser::load_bid_stats(path());
    QCOMPARE(days.size(), std::size_t(1));
    QCOMPARE(days.begin()->second.bid, qint64(1));
    // Read a second time, to show that starting the new file left the copy alone.
    QCOMPARE(read_bytes(kept), bytes);
}

void TestBidStats::failed_write_keeps_the_old_file() {
    if (!app_test::private_mounts_entered()) {
        QSKIP("Cannot create a private mount namespace here (needs root): no small tmpfs");
    }
    const QString folder = dir_->filePath(QStringLiteral("disk"));
    app_test::SmallDisk disk(folder);
    QVERIFY2(disk.mounted(), qPrintable(disk.error()));

    const QString file =
        folder + QStringLiteral("/") + QString::fromLatin1(browser::BID_STATS_FILE);
    // This first write must succeed, since it supplies the old file that the failed write is
    // compared with.
    QVERIFY(browser::record_bid_stats(file, bid_delta(), local(2026, 12, 21, 10, 0)).isEmpty());
    const QByteArray old_bytes = read_bytes(file);
    const std::string remounted = disk.make_read_only();
    QVERIFY2(remounted.empty(), remounted.c_str());

    QCOMPARE(browser::record_bid_stats(file, bid_delta(), local(2026, 12, 21, 11, 0)),
             QStringLiteral("Read-only file system"));
    QCOMPARE(read_bytes(file), old_bytes);
    // The bid of 11:00 was refused together with its write, so the file still holds the one of
    // 10:00.
    QCOMPARE(browser::load_bid_stats(file).begin()->second.bid, qint64(1));
}

// a_reason and c_reason tie at 2 and come out in name order, the order in which the map holds
// them. e_reason, with 1, is the sixth and is left out.
void TestBidStats::five_most_frequent_reasons() {
    BidCounts day;
    day.reasons = {{"a_reason", 2}, {"b_reason", 9}, {"c_reason", 2},
                   {"d_reason", 5}, {"e_reason", 1}, {"f_reason", 7}};
    const std::vector<std::pair<QString, qint64>> expected = {
        {"b_reason", 9}, {"f_reason", 7}, {"d_reason", 5}, {"a_reason", 2}, {"c_reason", 2}};
    QCOMPARE(day.top_reasons(), expected);
}

// The budget is in dollars, as the setting holds it, while spent and amount are in cents.
void TestBidStats::daily_sponsor_budget_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<double>("budget");
    QTest::addColumn<qint64>("spent");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<bool>("within");
    QTest::newRow("off, far past") << false << 1.0 << qint64(5000) << qint64(40) << true;
    QTest::newRow("room left") << true << 1.0 << qint64(40) << qint64(40) << true;
    // 80 + 40 makes 120 cents, which equals 1.20: reaching the budget is allowed, passing it is
    // not. The next row lowers the budget to 119 cents and the same sum is refused.
    QTest::newRow("reaches the budget exactly") << true << 1.2 << qint64(80) << qint64(40) << true;
    QTest::newRow("one cent past") << true << 1.19 << qint64(80) << qint64(40) << false;
    // Two sponsorships of 40 fit under 100 cents; the third would bring the day to 120. The amount
    // about to be spent is counted, not just what is already gone.
    QTest::newRow("third of three 0.40 under 1.00")
        << true << 1.0 << qint64(80) << qint64(40) << false;
    QTest::newRow("first sponsorship larger than the budget")
        << true << 0.05 << qint64(0) << qint64(10) << false;
    // 0.1 + 0.2 style binary noise must not decide: 0.30 is thirty cents.
    QTest::newRow("binary noise in the budget")
        << true << 0.1 + 0.2 << qint64(0) << qint64(30) << true;
}

void TestBidStats::daily_sponsor_budget() {
    QFETCH(bool, enabled);
    QFETCH(double, budget);
    QFETCH(qint64, spent);
    QFETCH(qint64, amount);
    // Starting from the runner's defaults gives the function a full settings object, in which just
    // the two budget keys vary.
    Json settings = browser::runner_default_settings();
    settings["enable_daily_sponsor_budget"] = enabled;
    settings["daily_sponsor_budget_amount"] = budget;
    QTEST(browser::within_daily_sponsor_budget(spent, amount, settings), "within");
}

QBB_TEST_GUILESS_MAIN(TestBidStats)
#include "tst_bid_stats.moc"
