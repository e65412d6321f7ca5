/*
 * Checks four engine exception types from three sides: which catch clause takes them, which kind
 * name is reported for them, and which text they carry. kinds_data supplies a throwing function
 * for each type, and kinds calls that function again for each question it asks, since a thrown
 * exception is used up by the handler that takes it. caught_as turns the matching clause into a
 * number that a table row can be compared with. The texts that come without a caller's message are
 * checked separately in default_texts.
 */
#include <QtTest>

#include <functional>
#include "common/test_main.h"

#include "browser/errors.h"

// QTest stores column values in QVariant, so the function type must be declared to the meta-type
// system before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// Index of the first engine error type that catches what thrower throws, or -1.
int caught_as(const std::function<void()>& thrower) {
    try {
        thrower();
    } catch (const browser::InvalidCredentialsError&) {
        return 0;
    } catch (const browser::SecurityVerificationRequiredError&) {
        return 1;
    } catch (const browser::BrowserLaunchError&) {
        return 2;
    } catch (const browser::SessionRefreshRequired&) {
        return 3;
    } catch (const std::exception&) {
        return -1;
    }
    // Reached only when thrower returned normally; a value apart from -1 tells a throw that did
    // not happen from one of an unlisted type.
    return -2;
}

}  // namespace

class TestErrors : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void kinds_data();
    void kinds();
    void default_texts();
};

// The text thrown in each row is "m" followed by that row's index, so kinds can derive the
// expected text without a column for it.
void TestErrors::kinds_data() {
    QTest::addColumn<std::function<void()>>("thrower");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("kind");
    // The catch order in caught_as lists the later types last, so a type that derived from an
    // earlier one would be caught early; each row is also thrown past the others below.
    QTest::newRow("invalid credentials")
        << std::function<void()>([] { throw browser::InvalidCredentialsError("m0"); }) << 0
        << "InvalidCredentialsError";
    QTest::newRow("security verification")
        << std::function<void()>([] { throw browser::SecurityVerificationRequiredError("m1"); })
        << 1 << "SecurityVerificationRequiredError";
    QTest::newRow("browser launch")
        << std::function<void()>([] { throw browser::BrowserLaunchError(std::string("m2")); }) << 2
        << "BrowserLaunchError";
    QTest::newRow("session refresh")
        << std::function<void()>([] { throw browser::SessionRefreshRequired(QString("m3")); }) << 3
        << "SessionRefreshRequired";
}

void TestErrors::kinds() {
    QFETCH(std::function<void()>, thrower);
    QFETCH(int, index);
    QFETCH(QString, kind);

    QCOMPARE(caught_as(thrower), index);
    try {
        thrower();
        QFAIL("did not throw");
    } catch (const std::runtime_error& error) {
        // The error is passed as its base class, so the kind name has to come from the dynamic
        // type.
        QCOMPARE(QString(async::error_kind(error)), kind);
        QCOMPARE(browser::error_text(error), QStringLiteral("m%1").arg(index));
    }

    // Catching any one of the other three types lets it through.
    auto passes = [&](auto tag) {
        using Other = decltype(tag);
        // The inner handler stands for a caller that knows only Other: a match ends in false,
        // while a different type travels on to the outer handler and gives true.
        try {
            try {
                thrower();
            } catch (const Other&) {
                return false;
            }
        } catch (const std::exception&) {
            return true;
        }
        return false;
    };
    // The arguments only carry a type and are never thrown. For index 2 the four expected answers
    // are true, true, false, true.
    QCOMPARE(passes(browser::InvalidCredentialsError()), index != 0);
    QCOMPARE(passes(browser::SecurityVerificationRequiredError("x")), index != 1);
    QCOMPARE(passes(browser::BrowserLaunchError("x")), index != 2);
    QCOMPARE(passes(browser::SessionRefreshRequired()), index != 3);
}

void TestErrors::default_texts() {
    QCOMPARE(QString(browser::InvalidCredentialsError().what()),
             QStringLiteral("Invalid username or password"));
    QCOMPARE(QString(browser::SessionRefreshRequired().what()),
             QStringLiteral("Cloudflare session mistrusted. Auto-Relaunch Bridge required."));
    QCOMPARE(QString(browser::BrowserLaunchError(browser::BROWSER_CHANNEL_MISSING_MESSAGE).what()),
             QStringLiteral("Browser channel or path was not provided to the bot runner."));
    // Text survives the QString constructor unchanged, non-ASCII included.
    const QString text = QString::fromUtf8("Navigateur introuvable : « msedge »");
    // what() holds plain bytes, so the constructor and error_text must agree on the encoding or
    // the quotation marks would come back changed.
    QCOMPARE(browser::error_text(browser::BrowserLaunchError(text)), text);
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QBB_TEST_GUILESS_MAIN(TestErrors)
#include "tst_errors.moc"
