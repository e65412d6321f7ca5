/*
 * Checks how marketplace addresses are built and recognised, first with the shipped address and
 * then with temporary ones. A MarketplaceOverride replaces the base address and domain while it is
 * alive, and its end brings back the pair that was in force before, so overrides nest and tests do
 * not affect each other. The table-driven tests cover which overrides are refused and which URLs
 * count as belonging to the marketplace.
 */
#include <QUrl>
#include <QtTest>

#include <optional>
#include <stdexcept>
#include "common/test_main.h"

#include "browser/marketplace.h"
#include "browser/testing/marketplace_override.h"

using browser::testing::MarketplaceOverride;

namespace {

// Shared by the checks before and after an override. A failing QCOMPARE returns from this helper
// only: the test is marked as failed, but its caller carries on.
void verify_shipped() {
    QCOMPARE(browser::marketplace_base_url(), QStringLiteral("https://www.quillory.com"));
    QCOMPARE(browser::marketplace_domain(), QStringLiteral("quillory.com"));
}

}  // namespace

class TestMarketplace : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void shipped_addresses();
    void override_is_scoped();
    void bad_override_is_refused_data();
    void bad_override_is_refused();
    void marketplace_address_data();
    void marketplace_address();
};

void TestMarketplace::shipped_addresses() {
    verify_shipped();
    const QUrl base(browser::marketplace_base_url());
    QVERIFY(base.host().endsWith(browser::marketplace_domain()));
    QCOMPARE(browser::marketplace_url(browser::SIGN_IN_PATH),
             QStringLiteral("https://www.quillory.com/student-auth-wizard?authOption=sign-in"));
    QCOMPARE(browser::marketplace_url(browser::HOME_PATH),
             QStringLiteral("https://www.quillory.com/"));
}

void TestMarketplace::override_is_scoped() {
    {
        // With no domain given, it is taken from the host of the base address, without the port.
        MarketplaceOverride local(QStringLiteral("http://127.0.0.1:8123"));
        QCOMPARE(browser::marketplace_base_url(), QStringLiteral("http://127.0.0.1:8123"));
        QCOMPARE(browser::marketplace_domain(), QStringLiteral("127.0.0.1"));
        QCOMPARE(browser::marketplace_url(browser::SIGN_IN_PATH),
                 QStringLiteral("http://127.0.0.1:8123/student-auth-wizard?authOption=sign-in"));
        {
            MarketplaceOverride inner(QStringLiteral("http://www.market.localhost:9000"),
                                      QStringLiteral("market.localhost"));
            QCOMPARE(browser::marketplace_domain(), QStringLiteral("market.localhost"));
        }
        // The end of inner restores the values of local, not the shipped ones.
        QCOMPARE(browser::marketplace_base_url(), QStringLiteral("http://127.0.0.1:8123"));
        QCOMPARE(browser::marketplace_domain(), QStringLiteral("127.0.0.1"));
    }
    verify_shipped();
}

void TestMarketplace::bad_override_is_refused_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("domain");
    QTest::newRow("trailing slash") << "http://127.0.0.1:8123/"
                                    << "";
    QTest::newRow("with path") << "http://127.0.0.1:8123/questions"
                               << "";
    QTest::newRow("no scheme") << "127.0.0.1:8123"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    // The base is valid here, so the mismatched domain is the only ground for refusal.
    QTest::newRow("domain not in host") << "http://127.0.0.1:8123"
                                        << "quillory.com";
}

void TestMarketplace::bad_override_is_refused() {
    QFETCH(QString, base);
    QFETCH(QString, domain);
    // A valid override is active first, so that a refused one has something to disturb. A
    // constructor that throws gets no destructor call, so it must leave the current address
    // untouched by itself.
    MarketplaceOverride outer(QStringLiteral("http://127.0.0.1:7000"));
    QVERIFY_EXCEPTION_THROWN(MarketplaceOverride bad(base, domain), std::invalid_argument);
    QCOMPARE(browser::marketplace_base_url(), QStringLiteral("http://127.0.0.1:7000"));
}

void TestMarketplace::marketplace_address_data() {
    QTest::addColumn<QString>("base");  // empty: the shipped address
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("on_marketplace");

    QTest::newRow("page") << ""
                          << "https://www.quillory.com/tutor/bids/7" << true;
    QTest::newRow("host in capitals") << ""
                                      << "https://WWW.Quillory.com/dashboard" << true;
    // 443 is the default port of https, so this equals the base address, which names no port.
    QTest::newRow("default port spelled out") << ""
                                              << "https://www.quillory.com:443/" << true;
    QTest::newRow("the bare domain") << ""
                                     << "https://quillory.com/questions/a-1" << true;
    // Any host below the domain counts, not just the one in the base address.
    QTest::newRow("another host of the domain") << ""
                                                << "https://help.quillory.com/" << true;
    // Scheme and port have to agree with the base address even when the host is right.
    QTest::newRow("other scheme") << ""
                                  << "http://www.quillory.com/" << false;
    QTest::newRow("other port") << ""
                                << "https://www.quillory.com:8443/" << false;
    QTest::newRow("domain as a prefix") << ""
                                        << "https://quillory.com.example.net/" << false;
    // The host ends with the letters of the domain, but no dot precedes them, so a plain suffix
    // comparison would wrongly accept it.
    QTest::newRow("domain glued to a name") << ""
                                            << "https://notquillory.com/" << false;
    // Only the host decides; the domain's name in the path has no weight.
    QTest::newRow("domain in the path") << ""
                                        << "https://example.net/quillory.com/" << false;
    QTest::newRow("browser error page") << ""
                                        << "chrome-error://chromewebdata/" << false;
    QTest::newRow("blank page") << ""
                                << "about:blank" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
    QTest::newRow("local replica") << "http://127.0.0.1:8123"
                                   << "http://127.0.0.1:8123/tutor/bids/7" << true;
    QTest::newRow("local replica, other port") << "http://127.0.0.1:8123"
                                               << "http://127.0.0.1:8124/tutor/bids/7" << false;
    // A URL without a port means 80 for http, which differs from 8123.
    QTest::newRow("local replica, default port") << "http://127.0.0.1:8123"
                                                 << "http://127.0.0.1/" << false;
}

void TestMarketplace::marketplace_address() {
    QFETCH(QString, base);
    QFETCH(QString, url);
    QFETCH(bool, on_marketplace);
    // The optional lets the override be conditional and still live until the comparison; an object
    // declared inside the if would be gone by then.
    std::optional<MarketplaceOverride> local;
    if (!base.isEmpty()) {
        local.emplace(base);
    }
    QCOMPARE(browser::is_marketplace_address(url), on_marketplace);
}

QBB_TEST_GUILESS_MAIN(TestMarketplace)
#include "tst_marketplace.moc"
