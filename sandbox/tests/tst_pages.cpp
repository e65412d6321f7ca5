// The sandbox pages in real headless Chromium: every selector of the table matches on the page
// and after the steps that selector_pages.h gives; no ordinary page carries a verification phrase
// anywhere in its markup; the client words stand only where the client's name is given.
//
// Chromium runs with --dump-dom on the sandbox's test-only check page (/__sandbox/check), which
// opens the pages in same-origin frames, does the steps and reports back in its own markup.

#include <unistd.h>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <map>
#include <set>

#include "browser/selectors.h"
#include "sandbox/server.h"
#include "sandbox_client.h"
#include "selector_pages.h"

using nlohmann::json;
using sandbox::Scenario;
using sandbox::Server;
using sandbox::testing::SELECTOR_PAGES;
using sandbox::testing::Visitor;

namespace {

// Takes the text by value and changes that copy, so the caller's string stays as it was. It works
// byte by byte and is meant for finding plain English phrases, not for folding accented letters.
std::string lower(std::string text) {
    for (auto& c : text) {
        // std::tolower is undefined for negative values other than EOF, and a plain char may be
        // negative for the bytes of a UTF-8 character. Hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The first phrase contained in the text (compared in lower case), or "".
std::string phrase_in(const std::string& text) {
    // Only the page text is lowered. The patterns are searched as they stand, so a pattern with a
    // capital letter in it could not match here.
    const std::string low = lower(text);
    // The engine's own list: a page that carried one of its phrases would pass for a
    // verification page.
    for (const auto p : browser::SECURITY_VERIFICATION_PATTERNS) {
        if (low.find(p) != std::string::npos) {
            return std::string(p);
        }
    }
    return "";
}

// Tries the names in this order on the PATH and takes the first one that is an executable. The
// empty result means no browser, which initTestCase turns into a failure before run_check_page is
// reached.
QString chromium_path() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) {
            return path;
        }
    }
    return {};
}

// One visit for the check page: open path, signed in or not, do the steps in order, then look for
// selector. key names the result, so two rows of one run must not share it.
struct Row {
    std::string key;
    std::string selector;
    std::string path;
    bool signed_in = false;
    // steps and texts run in parallel: texts[i] is what step i types, and a step that types
    // nothing still needs an "" there.
    std::vector<std::pair<std::string, std::string>> steps;  // (kind, selector) / text below
    std::vector<std::string> texts;
    // Asks for the page's markup as well; the tests read it back from the result as "title" and
    // "html".
    bool dump = false;
};

// The names written here are what the script of the check page receives, so a field renamed on one
// side must be renamed on the other.
json rows_json(const std::vector<Row>& rows) {
    json out = json::array();
    for (const auto& r : rows) {
        json steps = json::array();
        // The loop runs over steps but also indexes texts, so a row must have at least as many
        // texts as steps. A click followed by typing "0.10", for instance, needs the texts "" and
        // "0.10".
        for (std::size_t i = 0; i < r.steps.size(); ++i) {
            // Each inner pair begins with a string, so nlohmann::json builds an object from this
            // list and not an array of arrays.
            steps.push_back({{"kind", r.steps[i].first},
                             {"selector", r.steps[i].second},
                             {"text", r.texts[i]}});
        }
        out.push_back({{"key", r.key},
                       {"selector", r.selector},
                       {"path", r.path},
                       {"signed_in", r.signed_in},
                       {"steps", steps},
                       {"dump", r.dump}});
    }
    return out;
}

// Runs the check page in headless Chromium and returns its results by row key.
json run_check_page(const Server& server, const std::vector<Row>& rows, QString* error) {
    // Home, profile and scratch folder of this one run, so no cookie or cache of an earlier run or
    // of the user's own browser plays a part. It is declared before the process, so it is removed
    // only after the process object is gone.
    QTemporaryDir home;
    // The rows travel in the fragment of the address, which a browser keeps to itself and does not
    // send to the server. Percent-encoding keeps quotes, braces and '#' from breaking the address,
    // and its result is plain ASCII, so fromLatin1 loses nothing.
    const QString url = QString::fromStdString(server.url("/__sandbox/check")) + "#" +
                        QString::fromLatin1(QUrl::toPercentEncoding(
                            QString::fromStdString(rows_json(rows).dump())));
    // With a virtual time budget the page's timers run ahead of the real clock, so waits in the
    // page cost little real time. --dump-dom then prints the document as the scripts have left it,
    // which is how the results get out.
    QStringList args = {"--headless",
                        "--disable-gpu",
                        "--no-first-run",
                        "--disable-background-networking",
                        "--disable-component-update",
                        "--disable-sync",
                        "--user-data-dir=" + home.filePath("profile"),
                        "--virtual-time-budget=120000",
                        "--dump-dom",
                        url};
    // Chromium does not start as root with its own process sandbox on, and tests in a container
    // often run as root. Other users keep that sandbox.
    if (geteuid() == 0) {
        args.prepend("--no-sandbox");
    }
    QProcess chrome;
    // setProcessEnvironment replaces the whole environment, so it starts from the system's one to
    // keep PATH and the like. The four entries below then point into the temporary folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("TMPDIR", home.path());  // the browser's own scratch folders go with the rest
    chrome.setProcessEnvironment(env);
    chrome.start(chromium_path(), args);
    // These 120 seconds are real time, apart from the virtual budget given above. waitForFinished
    // also returns false when the process could not be started, so the same error covers that
    // case.
    if (!chrome.waitForFinished(120000)) {
        // kill() only asks for the end of the process. The second wait makes sure it is over
        // before the QProcess object and the temporary folder go away.
        chrome.kill();
        chrome.waitForFinished();
        *error = "chromium did not finish";
        // Becomes a JSON null, which the callers tell from results with is_null() before they read
        // *error.
        return nullptr;
    }
    // Read only after the process has ended, so this is the complete output.
    const QString dom = QString::fromUtf8(chrome.readAllStandardOutput());
    const auto match =
        QRegularExpression(R"(<pre id="results" data-done="yes">([A-Za-z0-9+/=]*)</pre>)")
            .match(dom);
    // The pattern asks for data-done="yes", so a page dumped halfway through its rows counts as a
    // failure and not as a short result. The payload is base64, which has no '<' or '&', so the
    // page markup inside it cannot end the element early or be escaped in the dump.
    if (!match.hasMatch()) {
        *error = "the check page did not finish: " + dom.left(400) + "\n" +
                 QString::fromUtf8(chrome.readAllStandardError()).left(400);
        return nullptr;
    }
    // Undoes the base64 and yields an object whose members are named by the row keys, each holding
    // a "problem" text that is empty when the row went well.
    return json::parse(QByteArray::fromBase64(match.captured(1).toLatin1()).toStdString());
}

// Looks the key up by content, since one side is a std::string. An unknown key gives "" and not a
// null pointer, so the result can go straight into a std::string and initTestCase can test its
// first character.
const char* selector_of(const std::string& key) {
    for (const auto& page : SELECTOR_PAGES) {
        if (key == page.key) {
            return page.selector;
        }
    }
    return "";
}

// Turns the table into rows for the check page, in table order. No markup is asked for, because
// these rows only have to show that the selector matches.
std::vector<Row> selector_rows() {
    std::vector<Row> rows;
    for (const auto& page : SELECTOR_PAGES) {
        // Filled by position, so the order here has to follow the order of the members of Row:
        // steps and texts start empty and are filled below.
        Row r{page.key, page.selector, page.path, page.signed_in, {}, {}, false};
        for (std::size_t i = 0; i < page.step_count; ++i) {
            // A step names its target by key, and the selector is looked up here. The selector of
            // a field is thus written once in the table, and a change to it reaches the rows that
            // use the field in a step.
            const auto& s = page.steps[i];
            r.steps.push_back({s.kind == sandbox::testing::StepKind::Type ? "Type" : "Click",
                               selector_of(s.key)});
            // A step without text has a null pointer, from which a std::string must not be built.
            // Pushing "" instead also keeps texts as long as steps.
            r.texts.push_back(s.text ? s.text : "");
        }
        rows.push_back(r);
    }
    return rows;
}

// A scenario with every page kind and every way of naming the client.
Scenario markup_scenario() {
    // Starts from the shipped scenario, and the two added questions are copies of its first one,
    // so only what differs has to be set.
    Scenario s = Scenario::from_file(SANDBOX_SCENARIO_DIR "/selectors.json");
    sandbox::Question text = s.questions.front();
    // A new id is needed because a scenario with the same id twice is refused. Slug and id
    // together form the address used below, /questions/client-as-text-2101.
    text.id = "2101";
    text.slug = "client-as-text";
    text.client = "Maria Lopez";
    text.client_display = sandbox::ClientDisplay::Text;
    text.listing_posted_by = true;
    // Copied after text is complete, so the client is still Maria Lopez here. The page of this
    // question must not say so, and clientWordsOnlyWhereNameStands expects no client words on it
    // at all.
    sandbox::Question none = text;
    none.id = "2102";
    none.slug = "client-not-shown";
    none.client_display = sandbox::ClientDisplay::None;
    // The copy has this switched on. Left on, the home page would say "Posted by" a second time,
    // and the test of the client words expects it once.
    none.listing_posted_by = false;
    none.money_icon = false;
    none.lazy_icons = true;
    s.questions.push_back(text);
    s.questions.push_back(none);
    return s;
}

}  // namespace

// The browser runs twice, both times in initTestCase, and most tests only look up what it
// reported. If initTestCase fails, QtTest does not run the other tests, so they may count on
// filled results.
class PagesTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void selectorTableMatchesInChromium_data();
    void selectorTableMatchesInChromium();
    void noVerificationPhraseInOrdinaryPages_data();
    void noVerificationPhraseInOrdinaryPages();
    void interstitialCarriesPhrase_data();
    void interstitialCarriesPhrase();
    void noticesAbsentUntilTheyApply_data();
    void noticesAbsentUntilTheyApply();
    void clientWordsOnlyWhereNameStands_data();
    void clientWordsOnlyWhereNameStands();

  private:
    // Serves the scenario that the selector table was written for; its record also shows what the
    // script control has sent.
    std::unique_ptr<Server> selector_server_;
    // One result for each row of the table and for the two controls, by key.
    json selector_results_;
    // Stays up after the browser has finished, because noVerificationPhraseInOrdinaryPages still
    // fetches raw paths from it.
    std::unique_ptr<Server> markup_server_;
    // The dumped pages by the names given in initTestCase. The data functions below refer to those
    // names.
    json markup_results_;
};

void PagesTest::initTestCase() {
    // A failure and not a skip, so a machine without the browser cannot report these checks as
    // passed.
    if (chromium_path().isEmpty()) {
        QFAIL("chromium is not installed");
    }
    // The table: one row per key, 37 distinct keys.
    std::set<std::string> keys;
    // insert().second is false for a key seen before. Two rows with one key would share a single
    // result, and one of them would go unchecked.
    for (const auto& page : SELECTOR_PAGES) {
        QVERIFY2(keys.insert(page.key).second, page.key);
        for (std::size_t i = 0; i < page.step_count; ++i) {
            // Reads the first character of the selector, which is 0 when a step names a key that
            // the table does not have.
            QVERIFY2(*selector_of(page.steps[i].key), page.steps[i].key);
        }
    }
    // A key added to the table or taken out of it needs this number changed as well.
    QCOMPARE(keys.size(), std::size_t(37));

    QString error;
    selector_server_ = std::make_unique<Server>(Scenario::from_file(
        SANDBOX_SCENARIO_DIR "/" + std::string(sandbox::testing::SELECTOR_SCENARIO)));
    selector_server_->start();
    auto rows = selector_rows();
    // Controls that must fail, so that a passing row means something: an element that no page
    // has, and an amount written by script, which the controlled input must not take.
    rows.push_back({"control_absent", "div.css-not-on-any-page", "/", false, {}, {}, false});
    // Same path as a real sign-in and with the right account, but with "Script" in place of
    // "Type". The way the fields are filled is therefore what must keep the dashboard name from
    // appearing.
    rows.push_back({"control_script_value",
                    selector_of("dashboard_username_display"),
                    sandbox::testing::SIGN_IN,
                    false,
                    {{"Script", selector_of("login_username")},
                     {"Script", selector_of("login_password")},
                     {"Click", selector_of("login_button")}},
                    {sandbox::testing::SELECTOR_ACCOUNT.username,
                     sandbox::testing::SELECTOR_ACCOUNT.password, ""},
                    false});
    selector_results_ = run_check_page(*selector_server_, rows, &error);
    QVERIFY2(!selector_results_.is_null(), qPrintable(error));
    // For the controls an empty problem is the failure: it would mean that the check page reports
    // a match where there is none.
    QVERIFY(!selector_results_["control_absent"]["problem"].get<std::string>().empty());
    QVERIFY(!selector_results_["control_script_value"]["problem"].get<std::string>().empty());
    // Read from the server once the browser has ended, so no further sign-in can arrive while they
    // are counted.
    const auto sign_ins = selector_server_->record().sign_ins;
    // The control's sign-in went out empty: the script's values never reached the form's state.
    QCOMPARE(std::count_if(sign_ins.begin(), sign_ins.end(),
                           [](const auto& s) { return s.username.empty() && !s.password_length; }),
             1L);

    // A second server with its own scenario, so the questions added for the markup checks cannot
    // disturb the pages of the selector table.
    markup_server_ = std::make_unique<Server>(markup_scenario());
    markup_server_->start();
    const auto key_selector = [](const char* key) { return std::string(selector_of(key)); };
    // The first text is the name by which later tests fetch the page. The selector is an element
    // that belongs to the wanted state, such as login_error after a wrong password, so a page that
    // did not get there is reported and not taken for the real one.
    std::vector<Row> dumps = {
        {"home", key_selector("question_list_item"), "/", false, {}, {}, true},
        {"home signed in", key_selector("dashboard_username_display"), "/", true, {}, {}, true},
        {"sign-in", key_selector("login_button"), sandbox::testing::SIGN_IN, false, {}, {}, true},
        {"sign-in rejected",
         key_selector("login_error"),
         sandbox::testing::SIGN_IN,
         false,
         {{"Type", key_selector("login_username")},
          {"Type", key_selector("login_password")},
          {"Click", key_selector("login_button")}},
         {"tutor", "wrong", ""},
         true},
        {"dashboard", key_selector("dashboard_username_display"), "/dashboard", true, {}, {}, true},
        {"question",
         key_selector("detail_question_title"),
         sandbox::testing::OPEN_QUESTION,
         false,
         {},
         {},
         true},
        {"question client as text",
         key_selector("detail_question_title"),
         "/questions/client-as-text-2101",
         false,
         {},
         {},
         true},
        {"question client not shown",
         key_selector("detail_question_title"),
         "/questions/client-not-shown-2102",
         false,
         {},
         {},
         true},
        {"question bid form",
         key_selector("bid_submit_button"),
         sandbox::testing::OPEN_QUESTION,
         true,
         {{"Click", key_selector("detail_place_bid_button")}},
         {""},
         true},
        {"question sponsor error",
         key_selector("sponsor_error_message"),
         sandbox::testing::BID_QUESTION,
         true,
         {{"Click", key_selector("sponsor_button")},
          {"Type", key_selector("sponsor_price_input")},
          {"Click", key_selector("sponsor_pay_button")}},
         {"", "0.10", ""},
         true},
        {"question sponsor confirm",
         key_selector("sponsor_confirm_yes_button"),
         sandbox::testing::SPONSORABLE_QUESTION,
         true,
         {{"Click", key_selector("sponsor_button")},
          {"Type", key_selector("sponsor_price_input")},
          {"Click", key_selector("sponsor_pay_button")}},
         {"", "0.30", ""},
         true},
        {"question sponsor pop-over",
         key_selector("sponsor_pay_button"),
         sandbox::testing::BID_QUESTION,
         true,
         {{"Click", key_selector("sponsor_button")}},
         {""},
         true},
        {"bid page",
         key_selector("message_send_button"),
         sandbox::testing::BID_PAGE_SENT,
         true,
         {},
         {},
         true},
        {"bid page refused",
         key_selector("message_failure_confirm"),
         sandbox::testing::BID_PAGE_REFUSED,
         true,
         {{"Click", key_selector("message_honesty_checkbox")},
          {"Type", key_selector("message_textarea")},
          {"Click", key_selector("message_send_button")}},
         {"", "Hello", ""},
         true},
        {"field", key_selector("question_list_item"), "/fields/mathematics", false, {}, {}, true},
        {"member", "h1", "/member/Jane%20Doe", false, {}, {}, true},
        {"not found", "h1", "/no/such/page", false, {}, {}, true},
    };
    markup_results_ = run_check_page(*markup_server_, dumps, &error);
    QVERIFY2(!markup_results_.is_null(), qPrintable(error));
    // The markup tests are worth something only if each state was reached, so a row with a problem
    // stops everything here, with its name and the reason.
    for (const auto& [key, result] : markup_results_.items()) {
        QVERIFY2(
            result["problem"].get<std::string>().empty(),
            qPrintable(QString::fromStdString(key + ": " + result["problem"].get<std::string>())));
    }
}

void PagesTest::selectorTableMatchesInChromium_data() {
    QTest::addColumn<QString>("key");
    // One test row for each key, so a failing selector is reported under its own name and does not
    // hide the others.
    for (const auto& page : SELECTOR_PAGES) {
        QTest::newRow(page.key) << QString::fromLatin1(page.key);
    }
}

void PagesTest::selectorTableMatchesInChromium() {
    QFETCH(QString, key);
    // On a JSON object that is not const, operator[] adds a null for a missing key and does not
    // throw. The check for an object below catches that case.
    const json& result = selector_results_[key.toStdString()];
    QVERIFY2(result.is_object(), "no result for the key");
    QVERIFY2(result["problem"].get<std::string>().empty(), result["problem"].dump().c_str());
}

void PagesTest::noVerificationPhraseInOrdinaryPages_data() {
    QTest::addColumn<QString>("name");
    // QtTest calls a data function just before its test and after initTestCase, so the results are
    // there. A page name must not begin with '/', because the test takes that for a path to fetch.
    for (const auto& [key, result] : markup_results_.items()) {
        QTest::newRow(key.c_str()) << QString::fromStdString(key);
    }
    // What the server sends before any rendering: shells, scripts, styles, icons, page data.
    for (const char* path :
         {"/", "/student-auth-wizard?authOption=sign-in", "/dashboard",
          "/questions/limits-and-continuity-worksheet-2001", "/tutor/bids/2002", "/static/app.js",
          "/static/app.css", "/static/icons/date.svg", "/static/icons/money.svg", "/api/me",
          "/api/questions", "/api/questions/2001", "/api/questions/2002", "/api/bids/2002"}) {
        QTest::newRow(path) << QString::fromLatin1(path);
    }
}

void PagesTest::noVerificationPhraseInOrdinaryPages() {
    QFETCH(QString, name);
    std::string markup;
    // A leading slash means the raw answer of the server; any other name means markup that the
    // browser has rendered.
    if (name.startsWith('/')) {
        // Signed in because some of the paths are the tutor's own: the data of a bid page, for
        // example, is not given without a session.
        Visitor tutor(*markup_server_);
        QCOMPARE(tutor.sign_in("tutor", "secret"), 200);
        const auto res = tutor.get(name.toStdString());
        QVERIFY(res);
        QVERIFY(res->status == 200);
        markup = res->body;
    } else {
        const json& result = markup_results_[name.toStdString()];
        // The title is searched together with the markup, since a verification page may carry its
        // phrase in the title alone.
        markup = result["title"].get<std::string>() + "\n" + result["html"].get<std::string>();
        // An empty or cut-off page contains no phrase either, so a minimum size keeps it from
        // passing.
        QVERIFY(markup.size() > 300);
    }
    const std::string found = phrase_in(markup);
    QVERIFY2(found.empty(), ("contains \"" + found + "\"").c_str());
}

// inTitle says where the phrase has to stand: with "title" it is in the title, with "body" the
// title must be free of it and the phrase is elsewhere in the page.
void PagesTest::interstitialCarriesPhrase_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("inTitle");
    QTest::newRow("title") << "title" << true;
    QTest::newRow("body") << "body" << false;
}

void PagesTest::interstitialCarriesPhrase() {
    QFETCH(QString, style);
    QFETCH(bool, inTitle);
    // Has a server of its own, because an episode on "/" would block the home page of the shared
    // one.
    Server server(markup_scenario());
    server.start();
    // From the first visit of "/" on, and with -1 it does not run out, so the single request below
    // is sure to meet it.
    server.add_verification({"/", -1, 1, style.toStdString()});
    Visitor visitor(server);
    const auto res = visitor.get("/");
    QCOMPARE(res->status, 403);
    const auto title = QRegularExpression("<title>(.*)</title>")
                           .match(QString::fromStdString(res->body))
                           .captured(1);
    // Compares both ways: the "title" row fails without a phrase in the title, and the "body" row
    // fails with one.
    QCOMPARE(!phrase_in(title.toStdString()).empty(), inTitle);
    QVERIFY(!phrase_in(res->body).empty());
}

void PagesTest::noticesAbsentUntilTheyApply_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("present");  // the notices this state shows; no other may exist
    // The tag on the left is only a label. The text after it must be one of the page names from
    // initTestCase, so "bid form" here reads "question bid form".
    QTest::newRow("sign-in") << "sign-in" << QStringList();
    QTest::newRow("sign-in rejected") << "sign-in rejected" << QStringList{"css-1exhxl2"};
    QTest::newRow("bid form") << "question bid form" << QStringList();
    QTest::newRow("sponsor pop-over") << "question sponsor pop-over" << QStringList();
    QTest::newRow("sponsor error") << "question sponsor error" << QStringList{"css-t9gqi"};
    QTest::newRow("bid page") << "bid page" << QStringList();
    QTest::newRow("message refused") << "bid page refused" << QStringList{"css-1ovg8uj"};
}

// The engine tests these notices by existence, so an empty notice box would count as shown.
void PagesTest::noticesAbsentUntilTheyApply() {
    QFETCH(QString, name);
    QFETCH(QStringList, present);
    // A name that is not among the dumped pages gives a null here, and get<std::string>() throws
    // on it, so a misspelt row cannot pass.
    const QString html =
        QString::fromStdString(markup_results_[name.toStdString()]["html"].get<std::string>());
    QVERIFY(!html.isEmpty());
    // All the notices looked for. A class named in a data row has to stand in this list too, or
    // that row checks nothing for it.
    for (const QString notice : {"css-1exhxl2", "error-message", "alert-danger", "success-message",
                                 "css-t9gqi", "css-1nlx5vn", "css-13pcplt", "css-1ovg8uj"}) {
        // Matches the notice as a whole class name, alone or among others: class="a css-t9gqi b"
        // counts, class="css-t9gqi2" does not.
        const bool shown =
            html.contains(QRegularExpression("class=\"([^\"]* )?" + notice + "( [^\"]*)?\""));
        // Fails both when an expected notice is missing and when one is there that the row does
        // not list.
        QVERIFY2(shown == present.contains(notice), qPrintable(notice));
    }
}

void PagesTest::clientWordsOnlyWhereNameStands_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("occurrences");
    QTest::addColumn<QString>("sourceMatch");  // what the engine's source search finds, if any

    // One occurrence but no source match: here the name stands in an element of its own, so a tag
    // follows the words and the pattern, which wants blanks and then a letter, stops at '<'.
    QTest::newRow("question") << "question" << 1 << "";
    // Here the name is plain text after the words, so the source search reads it up to the next
    // tag.
    QTest::newRow("question client as text") << "question client as text" << 1 << "Maria Lopez";
    QTest::newRow("question client not shown") << "question client not shown" << 0 << "";
    QTest::newRow("question bid form") << "question bid form" << 1 << "";
    QTest::newRow("question sponsor error") << "question sponsor error" << 1 << "";
    // The list says "Posted by" once, for the one question whose entry names the client so.
    QTest::newRow("home") << "home" << 1 << "";
    QTest::newRow("sign-in") << "sign-in" << 0 << "";
    QTest::newRow("dashboard") << "dashboard" << 0 << "";
    QTest::newRow("bid page") << "bid page" << 0 << "";
    QTest::newRow("not found") << "not found" << 0 << "";
}

void PagesTest::clientWordsOnlyWhereNameStands() {
    QFETCH(QString, name);
    QFETCH(int, occurrences);
    QFETCH(QString, sourceMatch);
    const QString html =
        QString::fromStdString(markup_results_[name.toStdString()]["html"].get<std::string>());
    QVERIFY(!html.isEmpty());
    // Searches the whole markup, attributes and scripts included, and in any case of letters, so a
    // stray mention outside the client line is counted too.
    const QRegularExpression words("question by|posted by|client:",
                                   QRegularExpression::CaseInsensitiveOption);
    int count = 0;
    // next() in the loop head moves on to the following match; its value is not needed, but
    // without the call hasNext() would stay true.
    for (auto it = words.globalMatch(html); it.hasNext(); it.next()) {
        ++count;
    }
    QCOMPARE(count, occurrences);
    // Where it stands, the client's name follows: as the engine's source search reads it...
    const QRegularExpression pattern(R"((?:Question by|Posted by|Client:)\s+([A-Z][a-zA-Z\s.-]+))",
                                     QRegularExpression::CaseInsensitiveOption);
    // Takes the first match only. The character class includes blanks, so the capture may end in
    // some, and trimmed() removes them before the comparison.
    const auto match = pattern.match(html);
    QCOMPARE(match.hasMatch() ? match.captured(1).trimmed() : QString(), sourceMatch);
    // ...or in the client element right after the words.
    if (occurrences == 1 && sourceMatch.isEmpty() && name.startsWith("question")) {
        // The name must be two capitalised words directly after "Posted by " and fill the element.
        // Unlike the patterns above, this one does tell capitals from small letters.
        QVERIFY(html.contains(
            QRegularExpression(R"(Posted by <b class="css-1sgamer">[A-Z]\w+ [A-Z]\w+</b>)")));
    }
    if (name == "home") {
        // The list links the name to the member page, with the blank of the name written as %20 in
        // the address and as a blank in the text.
        QVERIFY(html.contains(QRegularExpression(
            R"(Posted by <a class="css-memberlink" href="/member/Maria%20Lopez">Maria Lopez</a>)")));
    }
}

// Makes a QCoreApplication only, so the test itself needs no display; the browser is a process of
// its own. The moc file has to be included after it because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(PagesTest)
#include "tst_pages.moc"
