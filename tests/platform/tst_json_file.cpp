// Bounded JSON parsing and keeping an unreadable file aside.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "common/test_main.h"

#include <string>

#include "platform/json_file.h"

using platform::keep_unreadable_file_aside;
using platform::MAX_JSON_DEPTH;
using platform::parse_json_bounded;
using platform::detail::keep_unreadable_file_aside_at;

namespace {

// Puts depth opening and closing texts around inner: nested(2, "[", "]") gives "[[1]]". The inner
// number adds no level, so depth is exactly the nesting the parser has to count.
std::string nested(int depth, const std::string& open, const std::string& close,
                   const std::string& inner = "1") {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (int i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

// The marker keeps a file that cannot be opened from reading as an empty one.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool write_plain(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestJsonFile : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void parses_within_the_depth_limit_data();
    void parses_within_the_depth_limit();
    void builds_what_the_library_builds_data();
    void builds_what_the_library_builds();
    void refuses_bad_documents_data();
    void refuses_bad_documents();
    void overflowing_numbers_as_infinity_data();
    void overflowing_numbers_as_infinity();
    void keeps_file_aside();
    void never_overwrites_a_kept_copy();
    void missing_file_is_not_kept();
};

void TestJsonFile::parses_within_the_depth_limit_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("dumped");
    // The keys stand out of alphabetical order on purpose: the dump has to give them back as
    // written.
    QTest::newRow("object") << QByteArray(R"({"b":1,"a":[true,null]})")
                            << QByteArray(R"({"b":1,"a":[true,null]})");
    QTest::newRow("scalar") << QByteArray("42") << QByteArray("42");
    // The limit itself is still allowed; one level more is refused in refuses_bad_documents.
    const std::string deepest = nested(MAX_JSON_DEPTH, "[", "]");
    QTest::newRow("arrays at the limit")
        << QByteArray::fromStdString(deepest) << QByteArray::fromStdString(deepest);
    const std::string objects = nested(MAX_JSON_DEPTH, "{\"k\":", "}");
    QTest::newRow("objects at the limit")
        << QByteArray::fromStdString(objects) << QByteArray::fromStdString(objects);
    // Brackets inside strings, also after an escaped quote, are text, not nesting.
    const std::string brackets(1000, '[');
    QTest::newRow("brackets in a string") << QByteArray::fromStdString("[\"" + brackets + "\"]")
                                          << QByteArray::fromStdString("[\"" + brackets + "\"]");
    // The key holds an escaped quote and the value is one escaped backslash, so the quote after
    // that backslash does close the string. Reading it as escaped would shift what counts as text,
    // and the 1000 brackets would be taken for nesting.
    QTest::newRow("escaped quote then brackets")
        << QByteArray::fromStdString("{\"a\\\"{{\":\"\\\\\",\"b\":\"" + brackets + "\"}")
        << QByteArray::fromStdString("{\"a\\\"{{\":\"\\\\\",\"b\":\"" + brackets + "\"}");
}

void TestJsonFile::parses_within_the_depth_limit() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, dumped);
    // Success must leave the out-parameter alone, which a preset text makes visible.
    QString error = "untouched";
    const auto value = parse_json_bounded(text.toStdString(), &error);
    QVERIFY(value.has_value());
    // dump() writes no spaces, so the expected texts in the rows are compact too.
    QCOMPARE(QByteArray::fromStdString(value->dump()), dumped);
    QCOMPARE(error, QString("untouched"));
}

// The same values in the same order as the library's own parser, repeated keys included.
void TestJsonFile::builds_what_the_library_builds_data() {
    QTest::addColumn<QByteArray>("text");
    // The library keeps the key's first place and its last value, which gives {"a":3,"b":2}.
    QTest::newRow("repeated key") << QByteArray(R"({"a":1,"b":2,"a":3})");
    std::string wide = "{";
    // Each round ends with a comma, including the one for k39, so the repeated keys can be
    // appended directly and the object still has 40 different keys.
    for (int i = 0; i < 40; ++i) {
        wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    }
    // Repeats both of a key from before and after the point where the look-up changes.
    wide += R"("k3":"again","k30":{"x":[1,{"y":null}]},"k39":true})";
    QTest::newRow("repeated keys in a wide object") << QByteArray::fromStdString(wide);
    // The second object replaces the first and is not merged with it: only "y" remains under "a".
    QTest::newRow("repeated nested key") << QByteArray(R"({"a":{"x":1},"a":{"y":[2]}})");
    // Includes the largest unsigned and the smallest signed 64-bit integers, which would lose
    // digits if read as doubles, and 1e308, which still fits a double.
    QTest::newRow("numbers") << QByteArray(
        "[0,-0,-1,18446744073709551615,-9223372036854775808,1.5,-2e-3,1e308]");
    QTest::newRow("strings") << QByteArray(R"(["\u00e9\ud83d\ude00","tab\t\"q\"","cafÃ©"])");
    QTest::newRow("arrays of objects")
        << QByteArray(R"([{"t":"a","n":null},{"t":"b","n":2},[],{},[[{}]]])");
}

void TestJsonFile::builds_what_the_library_builds() {
    QFETCH(QByteArray, text);
    const auto value = parse_json_bounded(text.toStdString());
    QVERIFY(value.has_value());
    const auto expected = nlohmann::ordered_json::parse(text.constBegin(), text.constEnd());
    // Comparing dumps covers the order of keys and the kind of number as well as the values, since
    // 1 and 1.0 are written differently.
    QCOMPARE(QByteArray::fromStdString(value->dump()), QByteArray::fromStdString(expected.dump()));
}

// Numbers beyond every double's range become infinities of their sign (dumped as null), and
// nothing else changes; with the default, or with another fault in the text, the text fails.
void TestJsonFile::overflowing_numbers_as_infinity_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("dumped");  // empty: refused either way
    QTest::newRow("one key") << QByteArray(R"({"a": 1e309, "b": 2})")
                             << QByteArray(R"({"a":null,"b":2})");
    // The exponent alone does not decide: 0.001e312 is 1e309, and -123456789e301 is about
    // -1.23e309 although 301 is below the double's limit of 308.
    QTest::newRow("both signs, every spelling")
        << QByteArray(R"([-1e309, 2E+400, 1.5e999, 0.001e312, -123456789e301])")
        << QByteArray("[null,null,null,null,null]");
    // A 1 followed by 400 zeros has no exponent at all, yet as 1e400 it is beyond every double.
    QTest::newRow("a long run of digits")
        << "[1" + QByteArray(400, '0') + "]" << QByteArray("[null]");
    QTest::newRow("in a string it stays a text") << QByteArray(R"(["1e309", "a\"1e309", 1e309])")
                                                 << QByteArray(R"(["1e309","a\"1e309",null])");
    // The trailing comma is a fault that the overflow setting does not excuse.
    QTest::newRow("another fault as well") << QByteArray(R"({"a": 1e309,})") << QByteArray();
}

void TestJsonFile::overflowing_numbers_as_infinity() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, dumped);
    // By default each row is refused, whether for the overflow or for the other fault.
    QVERIFY(!parse_json_bounded(text.toStdString()).has_value());
    QString error;
    const auto value =
        parse_json_bounded(text.toStdString(), &error, platform::NumberOverflow::AsInfinity);
    if (dumped.isEmpty()) {
        QVERIFY(!value.has_value());
        QVERIFY(error.startsWith("JSON syntax error at byte"));
        return;
    }
    QVERIFY2(value.has_value(), qPrintable(error));
    QCOMPARE(QByteArray::fromStdString(value->dump()), dumped);
    // The first value of each such document is an overflowing number: an infinity, not a null.
    const auto first = value->begin();
    // For an object begin() gives the value of the first key, for an array the first element. The
    // row that starts with the text "1e309" has no number there and skips the check.
    if (first->is_number()) {
        QVERIFY(std::isinf(first->get<double>()));
    }
}

void TestJsonFile::refuses_bad_documents_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    // Positions in the messages count from 1, and the depth error names the bracket that goes over
    // the limit: the 65th here.
    QTest::newRow("one level too deep")
        << QByteArray::fromStdString(nested(MAX_JSON_DEPTH + 1, "[", "]"))
        << QString("JSON nested deeper than 64 levels at byte 65");
    // The same position as for 65 levels: the rest of the input has no influence on the report.
    QTest::newRow("200 000 levels") << QByteArray::fromStdString(nested(200000, "[", "]"))
                                    << QString("JSON nested deeper than 64 levels at byte 65");
    // Seven spaces and 65 braces make byte 72. A second brace right after the first is already
    // wrong as JSON, but the depth is what gets reported.
    QTest::newRow("deep objects, unterminated")
        << QByteArray::fromStdString(std::string(7, ' ') + std::string(100000, '{'))
        << QString("JSON nested deeper than 64 levels at byte 72");
    // The outer bracket is level 1 and "[1,2," takes 5 bytes, so level 65 is the 64th inner
    // bracket, at byte 5 + 64 = 69.
    QTest::newRow("deep inside a wide document")
        << QByteArray::fromStdString("[1,2," + nested(70, "[", "]") + "]")
        << QString("JSON nested deeper than 64 levels at byte 69");
    // Byte 24 is the closing brace, the first character that cannot follow the comma.
    QTest::newRow("syntax error") << QByteArray(R"({"password": "hunter2",})")
                                  << QString("JSON syntax error at byte 24");
    // The text has 9 bytes; an end that comes too early is reported one past the last, which is
    // also why empty input gives byte 1.
    QTest::newRow("unterminated string")
        << QByteArray(R"(["hunter2)") << QString("JSON syntax error at byte 10");
    QTest::newRow("empty") << QByteArray() << QString("JSON syntax error at byte 1");
    QTest::newRow("invalid UTF-8")
        << QByteArray("[\"\xff\"]") << QString("JSON syntax error at byte 3");
}

void TestJsonFile::refuses_bad_documents() {
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QString reported;
    QVERIFY(!parse_json_bounded(text.toStdString(), &reported).has_value());
    QCOMPARE(reported, error);
    // Messages carry a position and no piece of the document, which may hold a password.
    QVERIFY(!reported.contains("hunter2"));
    // Without an error out-parameter it still just refuses.
    QVERIFY(!parse_json_bounded(text.toStdString()).has_value());
}

void TestJsonFile::keeps_file_aside() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("messaged_clients.json");
    QVERIFY(write_plain(path, "[{broken"));
    // One second of slack on either side of the call, as the name's time stamp has no fractions.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QString error;
    const QString kept = keep_unreadable_file_aside(path, &error);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    QVERIFY2(!kept.isEmpty(), qPrintable(error));
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(read_all(kept), QByteArray("[{broken"));
    // The kept copy stays in the folder of the original, under a longer name.
    QCOMPARE(QFileInfo(kept).absolutePath(), QFileInfo(path).absolutePath());
    const QString prefix = "messaged_clients.json.unreadable-";
    const QString name = QFileInfo(kept).fileName();
    QVERIFY2(name.startsWith(prefix), qPrintable(name));
    QDateTime stamp = QDateTime::fromString(name.mid(prefix.size()), "yyyyMMdd-HHmmss");
    // The parsed time counts as local at first; this declares the same digits to be UTC without
    // converting them.
    stamp.setTimeSpec(Qt::UTC);
    // The stamp is in whole seconds, so the lower bound is cut to one too: a before of
    // 12:00:04.700 becomes 12:00:04.000.
    QVERIFY2(stamp.isValid() && stamp >= before.addMSecs(-before.time().msec()) && stamp <= after,
             qPrintable(name));
}

void TestJsonFile::never_overwrites_a_kept_copy() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("processed_questions.json");
    // A fixed moment makes every attempt ask for the same name, here ending in 20260301-140509,
    // which a call that reads the clock could not guarantee.
    const QDateTime moment(QDate(2026, 3, 1), QTime(14, 5, 9), Qt::UTC);
    const QString base = path + ".unreadable-20260301-140509";
    QVERIFY(write_plain(base, "earliest"));
    QStringList kept;
    for (const QByteArray content : {"second", "third"}) {
        // The file has to be written anew in each round, because keeping it aside moves it away.
        QVERIFY(write_plain(path, content));
        kept << keep_unreadable_file_aside_at(path, moment);
    }
    // The copy without a suffix counts as the first, so numbering starts at 2 and goes on to the
    // next free number.
    QCOMPARE(kept, (QStringList{base + "-2", base + "-3"}));
    QCOMPARE(read_all(base), QByteArray("earliest"));
    QCOMPARE(read_all(base + "-2"), QByteArray("second"));
    QCOMPARE(read_all(base + "-3"), QByteArray("third"));
    QVERIFY(!QFileInfo::exists(path));
}

void TestJsonFile::missing_file_is_not_kept() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;
    // An empty name means nothing was kept, and the reason is in the error text.
    QCOMPARE(keep_unreadable_file_aside(dir.filePath("absent.json"), &error), QString());
    QVERIFY(!error.isEmpty());
    // The failed attempt must not leave a file of its own behind, not even a hidden one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QBB_TEST_GUILESS_MAIN(TestJsonFile)
#include "tst_json_file.moc"
