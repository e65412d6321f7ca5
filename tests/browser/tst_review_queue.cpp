// The review lane's queue: what parking, approving, skipping and running out of time do, what a
// restart reads back from review_queue.json, and what an unusable file leaves.

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "browser/bot_run.h"
#include "browser/review_queue.h"
#include "common/test_main.h"

using browser::ReviewDecision;
using browser::ReviewItem;
using browser::ReviewQueue;
using browser::ReviewTimeoutAction;

namespace {

// A fixed moment is enough because take_resolved() is given the time to judge by; these tests need
// neither a real nor a fake clock.
const QDateTime T0 = QDateTime(QDate(2027, 1, 4), QTime(9, 0), Qt::UTC);

// The two payments add up to the price (22.75 + 22.75 = 45.50) and the decision keeps its default,
// Pending. Tests that change an amount use values different from these, so an edit that was not
// applied shows.
ReviewItem item(const QString& id, int minutes_to_expiry = 30) {
    ReviewItem parked;
    parked.id = id;
    parked.title = "Question " + id;
    parked.subject = "Calculus";
    parked.client = "client_" + id;
    parked.url = "http://127.0.0.1/question/" + id;
    parked.deadline = "2 days";
    parked.price = 45.5;
    parked.pay_now = 22.75;
    parked.pay_when_done = 22.75;
    parked.sponsor_amount = 2.5;
    parked.passed_because = "passed every filter; $45.50 is at or above $40.00";
    parked.parked_at = T0;
    parked.expires_at = T0.addSecs(minutes_to_expiry * 60);
    return parked;
}

// Flattens each resolution to "id:bid" or "id:reason" in the order received, so one comparison
// checks who left the queue, how, and in what order.
QStringList ids(const std::vector<browser::ReviewResolution>& resolved) {
    QStringList out;
    for (const auto& resolution : resolved) {
        out << resolution.item.id + (resolution.bid ? ":bid" : ":" + resolution.reason);
    }
    return out;
}

}  // namespace

class TestReviewQueue : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Deciding only marks an entry; take_resolved() is what removes it. The test therefore takes
    // twice, once before the short limits and once at them, and checks that each take returns just
    // the entries that are due.
    void decisions_leave_the_queue_at_the_next_take() {
        QTemporaryDir dir;
        ReviewQueue queue(dir.filePath("review_queue.json"));
        QVERIFY(queue.park(item("1")));
        QVERIFY(queue.park(item("2")));
        // Questions 3 and 4 expire at T0 + 300 s and are taken at exactly that moment below, so
        // the limit itself already counts as out of time.
        QVERIFY(queue.park(item("3", 5)));
        QVERIFY(queue.park(item("4", 5)));
        QVERIFY(!queue.park(item("1")));  // one entry per question

        QVERIFY(queue.approve("1", 30, 10.5, std::nullopt));
        QVERIFY(queue.skip("2"));
        // The skipped entry is still in the queue at this point. It is refused because a decision
        // is final, not because the id is missing, which is the case of the next check.
        QVERIFY(!queue.approve("2", 1, 1, std::nullopt));  // decided already
        QVERIFY(!queue.skip("unknown"));

        // Within the time nothing pending leaves; decided ones do.
        QCOMPARE(ids(queue.take_resolved(T0.addSecs(60), ReviewTimeoutAction::Skip)),
                 QStringList({"1:bid", "2:review_skipped"}));
        // Out of time: the setting decides.
        QCOMPARE(ids(queue.take_resolved(T0.addSecs(5 * 60), ReviewTimeoutAction::Bid)),
                 QStringList({"3:bid", "4:bid"}));
        QVERIFY(queue.items().empty());

        // The same expiry with the other action, one minute late: the entry leaves with a reason
        // instead of a bid.
        QVERIFY(queue.park(item("5", 5)));
        QCOMPARE(ids(queue.take_resolved(T0.addSecs(6 * 60), ReviewTimeoutAction::Skip)),
                 QStringList({"5:review_timed_out"}));
    }

    void approval_carries_the_edited_amounts() {
        QTemporaryDir dir;
        ReviewQueue queue(dir.filePath("review_queue.json"));
        QVERIFY(queue.park(item("7")));
        // A refused approval must leave no trace: the entry stays Pending, so the valid approval
        // after it is still accepted.
        QVERIFY(!queue.approve("7", -1, 10, std::nullopt));
        QCOMPARE(queue.find("7")->decision, ReviewDecision::Pending);
        QVERIFY(queue.approve("7", 12.25, 0, 1.75));
        // Taken at T0, half an hour before expiry: an approved entry does not wait for its time
        // limit. The amounts that come back replace the parked 22.75, 22.75 and 2.50.
        const auto resolved = queue.take_resolved(T0, ReviewTimeoutAction::Skip);
        QCOMPARE(resolved.size(), std::size_t(1));
        QCOMPARE(resolved[0].item.pay_now, 12.25);
        QCOMPARE(resolved[0].item.pay_when_done, 0.0);
        QCOMPARE(resolved[0].item.sponsor_amount, std::optional<double>(1.75));
    }

    // An empty problem means the amounts are acceptable. One of the two payments may be zero, but
    // not both.
    void amounts_data() {
        QTest::addColumn<double>("pay_now");
        QTest::addColumn<double>("pay_when_done");
        QTest::addColumn<double>("sponsor");  // below zero: no sponsoring
        QTest::addColumn<QString>("problem");
        QTest::newRow("split") << 20.0 << 25.5 << 2.0 << "";
        QTest::newRow("all now, no sponsor") << 45.5 << 0.0 << -1.0 << "";
        QTest::newRow("nothing") << 0.0 << 0.0 << -1.0
                                 << "A bid of nothing cannot be placed: enter a pay-now or "
                                    "pay-when-done amount.";
        QTest::newRow("negative") << -5.0 << 50.0 << -1.0
                                  << "The pay-now amount must be zero or more.";
        // 10.005 is ten dollars and half a cent, so it cannot be typed as an amount with two
        // decimals.
        QTest::newRow("fractions of a cent")
            << 10.005 << 10.0 << -1.0 << "The pay-now amount has more than two decimals.";
        // NaN compares false with everything, so a bare test for below zero would let it through;
        // it has to be refused with the same message as a negative amount.
        QTest::newRow("not a number")
            << 10.0 << qQNaN() << -1.0 << "The pay-when-done amount must be zero or more.";
        QTest::newRow("negative sponsor")
            << 10.0 << 10.0 << -0.5 << "";  // read as none by the table, see below
        QTest::newRow("sponsor in tenths of a cent") << 10.0 << 10.0 << 0.333
                                                     << "The sponsor amount has more than two "
                                                        "decimals.";
    }
    void amounts() {
        QFETCH(double, pay_now);
        QFETCH(double, pay_when_done);
        QFETCH(double, sponsor);
        QFETCH(QString, problem);
        // Every negative number in the table turns into no sponsoring here, so this table cannot
        // pass a negative sponsor amount to the function.
        const std::optional<double> sponsor_amount =
            sponsor < 0 ? std::nullopt : std::optional<double>(sponsor);
        QCOMPARE(browser::review_amounts_problem(pay_now, pay_when_done, sponsor_amount), problem);
    }

    // The queue that wrote the file is destroyed at the end of the inner block, so what load()
    // returns can only come from the disk.
    void a_restart_reads_back_every_entry() {
        QTemporaryDir dir;
        const QString path = dir.filePath("review_queue.json");
        {
            ReviewQueue queue(path);
            QVERIFY(queue.park(item("1")));
            ReviewItem without_sponsor = item("2");
            without_sponsor.sponsor_amount.reset();
            without_sponsor.title = QString::fromUtf8("Étude — “quoted” 数学");
            QVERIFY(queue.park(without_sponsor));
            QVERIFY(queue.approve("1", 40, 5.5, 3));
        }
        const ReviewQueue back = ReviewQueue::load(path);
        QCOMPARE(back.items().size(), std::size_t(2));
        // The expected entry is rebuilt from the same helper plus the approved values, then
        // compared as a whole: a field lost or changed on the way through the file fails the
        // comparison along with the decision and the amounts.
        ReviewItem approved = item("1");
        approved.pay_now = 40;
        approved.pay_when_done = 5.5;
        approved.sponsor_amount = 3;
        approved.decision = ReviewDecision::Approved;
        QVERIFY(back.items()[0] == approved);
        QCOMPARE(back.items()[1].title, QString::fromUtf8("Étude — “quoted” 数学"));
        // No sponsoring has to come back as an absent value; a zero would be a different answer.
        QVERIFY(!back.items()[1].sponsor_amount);
        // ASCII-escaped like every profile file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The first letter, U+00C9, must be in the file as the six characters of its escape
        // sequence, not as raw UTF-8 bytes.
        QVERIFY(bytes.contains("\\u00c9tude"));
    }

    // Damage to the file as a whole, be it cut-off JSON, a top level that is not an array or no
    // bytes at all, costs the entire queue. A single entry that lacks its fields is dropped alone,
    // and the good one beside it survives without the file being moved.
    void unusable_file_is_kept_aside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("entries");  // -1: kept aside, the queue empty
        QTest::newRow("not JSON") << QByteArray("[{\"id\": ") << -1;
        QTest::newRow("an object") << QByteArray("{\"id\": \"1\"}") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("one foreign entry among good ones")
            << QByteArray("[{\"id\": \"x\"}, ") +
                   QByteArray::fromStdString(browser::review_item_to_json(item("9")).dump()) + "]"
            << 1;
    }
    // Writes the content, loads it and looks in three places: the queue, the directory and the
    // status messages. They have to agree, since a lost queue must come with both a kept copy and
    // one report that names it.
    void unusable_file_is_kept_aside() {
        QFETCH(QByteArray, content);
        QFETCH(int, entries);
        QTemporaryDir dir;
        const QString path = dir.filePath("review_queue.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the bytes to disk before load() opens the same path.
        file.close();
        QStringList reports;
        browser::BotRun run;
        // The list of reports is declared before the run whose signal fills it, so it outlives the
        // connection.
        QObject::connect(&run, &browser::BotRun::statusMessage,
                         [&](const QString& message) { reports << message; });
        const ReviewQueue queue = ReviewQueue::load(path, run.channel());
        // The end of the kept file's name varies, hence the wildcard; the message is checked
        // against the name actually found.
        const QStringList kept =
            QDir(dir.path()).entryList({"review_queue.json.unreadable-*"}, QDir::Files);
        if (entries < 0) {
            QVERIFY(queue.items().empty());
            QCOMPARE(kept.size(), 1);
            QCOMPARE(reports.size(), 1);
            QVERIFY(reports[0].contains(kept[0]));
            // The kept copy holds the bytes as they were.
            QFile copy(dir.filePath(kept[0]));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), content);
        } else {
            QCOMPARE(int(queue.items().size()), entries);
            QVERIFY(kept.isEmpty());
        }
    }
};

QBB_TEST_GUILESS_MAIN(TestReviewQueue)
#include "tst_review_queue.moc"
