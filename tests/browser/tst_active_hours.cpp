// The active-hours arithmetic: whether a moment is inside the tutor's weekly schedule and when
// that changes, in a real time zone with daylight saving (Berlin: forward on 2027-03-28 at
// 02:00, back on 2027-10-31 at 03:00), and the schedule's settings value.

#include <QtTest>

#include "browser/active_hours.h"
#include "common/test_main.h"

using browser::ActiveHours;
using browser::TimeRange;

namespace {

// The zone is built once and shared by reference. An id the system has no data for gives an
// invalid zone, not an error, so initTestCase checks it before anything relies on it.
const QTimeZone& berlin() {
    static const QTimeZone zone("Europe/Berlin");
    return zone;
}

// Without an offset in the text the parsed value counts as local time. setTimeSpec then relabels
// it as UTC and keeps the clock reading: "2027-01-04T09:00:00" becomes 09:00 UTC, with no
// conversion from the machine's zone.
QDateTime utc(const QString& text) {
    QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    moment.setTimeSpec(Qt::UTC);
    return moment;
}

// "mon 09:00-17:00; tue 22:00-02:00 00:00-01:00" -> a schedule (not "always").
ActiveHours schedule(const QString& text) {
    static const QStringList names = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    ActiveHours hours;
    hours.always = false;
    // Empty parts are skipped, so schedule("") yields a schedule with no ranges and "always" off,
    // the case never_changes relies on.
    for (const QString& day : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = day.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Monday is index 0 and Sunday 6, the order of ActiveHours::days. A plan has to use these
        // exact names: anything else gives -1, which is no valid index.
        const int index = names.indexOf(words.value(0));
        for (int i = 1; i < words.size(); ++i) {
            // The optional is dereferenced unchecked, so plans may hold only ranges that
            // parse_time_range accepts. Refused texts are tested in ranges() instead.
            hours.days[index].push_back(*browser::parse_time_range(words[i]));
        }
    }
    return hours;
}

}  // namespace

// Checks three things in turn: the state at a moment with the time of its next change, the reading
// and writing of one range, and the settings value for the whole week. Plans are written in Berlin
// wall-clock time while moments and expected changes are in UTC, so each row also tests the
// conversion between the two.
class TestActiveHours : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // QtTest runs this first and skips the other tests when it fails, so missing zone data shows
    // up as one clear message and not as a list of wrong times.
    void initTestCase() { QVERIFY2(berlin().isValid(), "no time zone data for Europe/Berlin"); }

    void state_data() {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QDateTime>("next_change");
        // 2027-01-04 is a Monday; Berlin is UTC+1 in winter, UTC+2 in summer.
        QTest::newRow("inside a range") << "mon 09:00-17:00" << utc("2027-01-04T09:00:00") << true
                                        << utc("2027-01-04T16:00:00");
        // 08:00 UTC is 09:00 in Berlin: the start belongs to the range.
        QTest::newRow("at its start") << "mon 09:00-17:00" << utc("2027-01-04T08:00:00") << true
                                      << utc("2027-01-04T16:00:00");
        // 16:00 UTC is 17:00 in Berlin: the end does not belong to the range. The next change is
        // then the start a full week later.
        QTest::newRow("at its end") << "mon 09:00-17:00" << utc("2027-01-04T16:00:00") << false
                                    << utc("2027-01-11T08:00:00");
        QTest::newRow("before it, the only day a week ahead")
            << "mon 09:00-17:00" << utc("2027-01-04T17:30:00") << false
            << utc("2027-01-11T08:00:00");
        // 2027-01-09 is a Saturday, so the search has to pass over five days without ranges before
        // it reaches Friday 10:00, which is 09:00 UTC.
        QTest::newRow("empty days between") << "fri 10:00-12:00" << utc("2027-01-09T12:00:00")
                                            << false << utc("2027-01-15T09:00:00");
        QTest::newRow("second range of the day")
            << "mon 08:00-09:00 13:00-14:00" << utc("2027-01-04T10:00:00") << false
            << utc("2027-01-04T12:00:00");
        QTest::newRow("across midnight, evening") << "mon 22:00-02:00" << utc("2027-01-04T22:00:00")
                                                  << true << utc("2027-01-05T01:00:00");
        // 23:30 UTC is already Tuesday 00:30 in Berlin, yet the range is listed under Monday. The
        // previous day's ranges must be looked at as well as today's.
        QTest::newRow("across midnight, after the date change")
            << "mon 22:00-02:00" << utc("2027-01-04T23:30:00") << true
            << utc("2027-01-05T01:00:00");
        // Tuesday 22:30 local lies within the hours 22:00-02:00, but that range starts on Mondays
        // only. The next change is Monday 22:00, six days on.
        QTest::newRow("across midnight, not on the next day's own evening")
            << "mon 22:00-02:00" << utc("2027-01-05T21:30:00") << false
            << utc("2027-01-11T21:00:00");
        // The end at 24:00 and the start at 00:00 are the same instant, so midnight is not
        // reported as a change; the stretch runs on to Tuesday 06:00 local.
        QTest::newRow("ranges that touch at midnight are one stretch")
            << "mon 20:00-24:00; tue 00:00-06:00" << utc("2027-01-04T20:00:00") << true
            << utc("2027-01-05T05:00:00");
        // Equal start and end mean the full day, not an empty range: Sunday 13:00 local is active
        // until midnight, 23:00 UTC.
        QTest::newRow("a whole day") << "sun 00:00-00:00" << utc("2027-01-10T12:00:00") << true
                                     << utc("2027-01-10T23:00:00");
        // Forward: 02:00-03:00 local does not exist on 2027-03-28 (01:00 UTC is 03:00 CEST).
        QTest::newRow("DST forward: a start inside the jump takes effect at the jump")
            << "sun 02:30-05:00" << utc("2027-03-28T00:00:00") << false
            << utc("2027-03-28T01:00:00");
        QTest::newRow("DST forward: an end inside the jump too")
            << "sun 01:00-02:30" << utc("2027-03-28T00:30:00") << true
            << utc("2027-03-28T01:00:00");
        // 09:00 is reckoned with the summer offset and gives 07:00 UTC. The winter offset in force
        // earlier that day would give 08:00.
        QTest::newRow("DST forward: a range after it, in summer time")
            << "sun 09:00-10:00" << utc("2027-03-28T02:00:00") << false
            << utc("2027-03-28T07:00:00");
        // Back: 02:00-03:00 local happens twice on 2027-10-31 (00:00-01:00 and 01:00-02:00 UTC).
        QTest::newRow("DST back: an end in the repeated hour, first pass")
            << "sun 00:00-02:30" << utc("2027-10-31T00:15:00") << true
            << utc("2027-10-31T00:30:00");
        // 01:15 UTC is 02:15 for the second time. The range is active again after ending at 00:30
        // UTC in the first pass, and it ends again at 01:30 UTC.
        QTest::newRow("DST back: the second pass reads the same wall clock")
            << "sun 02:00-02:30" << utc("2027-10-31T01:15:00") << true
            << utc("2027-10-31T01:30:00");
        // The end, 04:00, is in winter time and so 03:00 UTC, although the range began in summer
        // time. It lasts seven real hours, not the six its clock times suggest.
        QTest::newRow("DST back: across midnight into the change")
            << "sat 22:00-04:00" << utc("2027-10-30T21:00:00") << true
            << utc("2027-10-31T03:00:00");
    }
    void state() {
        QFETCH(QString, plan);
        QFETCH(QDateTime, now);
        QFETCH(bool, active);
        QFETCH(QDateTime, next_change);
        const browser::ActiveState state = browser::active_state(schedule(plan), now, berlin());
        QCOMPARE(state.active, active);
        QCOMPARE(state.next_change.toUTC(), next_change);
    }

    // An invalid next_change stands for "no change ever". A default ActiveHours is always active
    // and a schedule without ranges is always inactive, so neither has a moment to report.
    void never_changes() {
        const QDateTime now = utc("2027-01-04T12:00:00");
        const browser::ActiveState always = browser::active_state(ActiveHours{}, now, berlin());
        QVERIFY(always.active);
        QVERIFY(!always.next_change.isValid());
        const browser::ActiveState none = browser::active_state(schedule(""), now, berlin());
        QVERIFY(!none.active);
        QVERIFY(!none.next_change.isValid());
        // The status text takes the same invalid time and must say that no hours are set, since
        // there is no resume time to name.
        QCOMPARE(browser::outside_active_hours_status(none.next_change, berlin()),
                 QString("Outside active hours — no active hours are set"));
    }

    // The change is at 09:00 UTC, so the expected "10:00" shows that the text is written in the
    // zone passed in.
    void status_names_the_local_resume_time() {
        const browser::ActiveState state = browser::active_state(
            schedule("fri 10:00-12:00"), utc("2027-01-09T12:00:00"), berlin());
        QCOMPARE(browser::outside_active_hours_status(state.next_change, berlin()),
                 QString("Outside active hours — resumes Friday 10:00"));
    }

    void ranges_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");  // empty: refused
        QTest::newRow("plain") << "09:00-17:00"
                               << "09:00-17:00";
        // Reading is lenient about the hour's width; writing pads it to two digits.
        QTest::newRow("one-digit hour") << "9:05-17:00"
                                        << "09:05-17:00";
        QTest::newRow("24:00 as an end") << "18:00-24:00"
                                         << "18:00-24:00";
        // 24:00 is accepted only as an end. As a start it would name the next day's midnight.
        QTest::newRow("24:00 as a start") << "24:00-02:00"
                                          << "";
        QTest::newRow("minute 60") << "10:60-11:00"
                                   << "";
        QTest::newRow("hour 25") << "10:00-25:00"
                                 << "";
        QTest::newRow("no end") << "10:00"
                                << "";
        QTest::newRow("trailing newline") << "10:00-11:00\n"
                                          << "10:00-11:00";
        QTest::newRow("three parts") << "10:00-11:00-12:00"
                                     << "";
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("١٠:00-11:00") << "";
    }
    void ranges() {
        QFETCH(QString, text);
        QFETCH(QString, read);
        const std::optional<TimeRange> range = browser::parse_time_range(text);
        // A refused range becomes a null string, which compares equal to the empty text in the
        // "read" column.
        QCOMPARE(range ? browser::time_range_text(*range) : QString(), read);
    }

    void settings_value_round_trip_and_problems() {
        const ActiveHours hours = schedule("mon 09:00-17:00 22:00-02:00; sun 00:00-24:00");
        const browser::ActiveHoursReading back =
            browser::active_hours_from_json(browser::active_hours_to_json(hours));
        QVERIFY(back.problems.isEmpty());
        QVERIFY(back.hours == hours);

        // Four problems are expected: "bad", the number 5, Monday's fourth good range, and
        // Friday's value, which is a string and not a list.
        const auto value = nlohmann::ordered_json::parse(R"({"always": false, "days": {
            "monday": ["08:00-09:00", "bad", 5, "10:00-11:00", "12:00-13:00", "14:00-15:00"],
            "friday": "09:00-10:00"}})");
        const browser::ActiveHoursReading reading = browser::active_hours_from_json(value);
        QVERIFY(!reading.hours.always);
        QCOMPARE(reading.hours.days[0].size(), std::size_t(3));
        // Entries that cannot be read take up none of the three places, so 12:00-13:00 still gets
        // in as the third.
        QCOMPARE(browser::time_range_text(reading.hours.days[0][2]), QString("12:00-13:00"));
        QVERIFY(reading.hours.days[4].empty());
        QCOMPARE(reading.problems.size(), 4);
        QVERIFY(reading.problems.join('\n').contains(
            "monday: more than 3 ranges, '14:00-15:00' left out"));

        // A value that is not an object at all leaves the default, always active, and reports one
        // problem.
        const browser::ActiveHoursReading junk =
            browser::active_hours_from_json(nlohmann::ordered_json("weekdays"));
        QVERIFY(junk.hours.always);
        QCOMPARE(junk.problems.size(), 1);
    }
};

QBB_TEST_GUILESS_MAIN(TestActiveHours)
#include "tst_active_hours.moc"
