// The update check against a local HTTP server on 127.0.0.1, and the version scheme it compares.

#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QtTest>

#include "common/run_task.h"
#include "common/test_main.h"

#include "support/window_fixture.h"
#include "ui/version.h"
#include "ui/window_widgets.h"

using ui_test::StdoutCapture;
using ui_test::WindowFixture;

namespace {

// Builds the raw bytes of a whole HTTP reply, which UpdateServer later writes unchanged. The
// reason phrase is the word "Status" for 200 and 404 alike, since the tests look at the number. An
// empty content_type leaves its header out altogether.
QByteArray http_response(int status, const QByteArray& content_type, const QByteArray& body) {
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    if (!content_type.isEmpty()) {
        response += "Content-Type: " + content_type + "\r\n";
    }
    // Content-Length counts bytes, which is what QByteArray::size() gives: the body "[1, 2]"
    // yields 6. The empty line after the last header ends the head, and "Connection: close" agrees
    // with the server hanging up after one reply.
    response += "Content-Length: " + QByteArray::number(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
    return response;
}

// Answers every request with one canned response, or never answers at all.
class UpdateServer : public QObject {
  public:
    UpdateServer() {
        // Port 0 has the system pick a free port, so test programs running side by side do not
        // collide. url() reads the chosen number back.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting clients, so the loop takes
            // them until nextPendingConnection() returns null.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // The socket is the sender of this signal, so it is deleted later from the event
                // loop rather than inside its own handler.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces, so the bytes gather here and the answer
                    // waits for the empty line that ends the request head. request_ is shared by
                    // all connections and is not cleared between them.
                    request_ += socket->readAll();
                    if (request_.contains("\r\n\r\n") && !answer_.isEmpty()) {
                        socket->write(answer_);
                        // disconnectFromHost() closes only after the queued bytes are written, so
                        // the answer just handed to write() still reaches the client in full.
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    // Replaces the reply for requests handled from now on, so one server can serve several checks
    // with different answers. Until it is called with something non-empty, the server reads and
    // stays silent, which the timeout and closing tests depend on.
    void answer(const QByteArray& response) { answer_ = response; }
    QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/static_updates/qybot_version_info.json")
            .arg(server_.serverPort());
    }
    QByteArray request() const { return request_; }

  private:
    QTcpServer server_;
    // Empty means that no reply is sent.
    QByteArray answer_;
    QByteArray request_;
};

// QCOMPARE for a function that returns a value (the box's answer): a mismatch fails the test and
// answers No.
#define QCOMPARE_RETURN(actual, expected)                                                 \
    do {                                                                                  \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__)) { \
            return false;                                                                 \
        }                                                                                 \
    } while (false)

struct UpdatePromptRecord {
    bool mandatory;
    QString title;
    QString text;
};

// Runs one check to its end on the event loop.
void run_check(ui::MainWindow& window) {
    test_common::run_task(window.async_check_for_updates(), 30000);
}

class UpdateWindow {
  public:
    explicit UpdateWindow(WindowFixture& fixture, const QString& url, bool download = true,
                          int timeout_ms = 10000) {
        ui::WindowEnvironment env = fixture.environment();
        env.update_info_url = url;
        env.update_timeout_ms = timeout_ms;
        // The update boxes are the ones that ask; the window's other boxes go to the fixture.
        env.prompt = [this, download, &fixture](QWidget*, const ui::Prompt& box) {
            if (!box.asks()) {
                return fixture.boxes.record(box);
            }
            const bool mandatory = !box.accept_button.isEmpty();
            // The two forms: a critical box whose one button leads to the download, or an
            // information box asking Yes or No with Yes first; both show rich text.
            if (mandatory) {
                QCOMPARE_RETURN(box.icon, QMessageBox::Critical);
                QCOMPARE_RETURN(box.accept_button, QStringLiteral("Go to Download Page"));
            } else {
                QCOMPARE_RETURN(box.icon, QMessageBox::Information);
                QCOMPARE_RETURN(box.yes_no, true);
                QCOMPARE_RETURN(box.default_button, QMessageBox::Yes);
            }
            QCOMPARE_RETURN(box.text_format, Qt::RichText);
            prompts.push_back({mandatory, box.title, box.text});
            return download;
        };
        window = std::make_unique<ui::MainWindow>(QStringLiteral("chrome"), QString(), env);
    }
    std::vector<UpdatePromptRecord> prompts;
    std::unique_ptr<ui::MainWindow> window;
};

// Returns the first line with the prefix, or an empty string when there is none, so callers test
// the result with isEmpty(). It serves lines whose tail is not fixed, such as error details.
QString line_starting(const QStringList& lines, const QString& prefix) {
    for (const QString& line : lines) {
        if (line.startsWith(prefix)) {
            return line;
        }
    }
    return {};
}

}  // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void check_outcomes_data();
    void check_outcomes();
    void notices_carry_versions_and_escaped_notes();
    void declining_opens_nothing();
    void failing_browser_open_is_an_error();
    void unreachable_server();
    void button_checks_the_address_from_the_settings();
    void server_that_never_answers();
    void mandatory_notice_outlasts_a_run_end();
    void launch_from_the_timer_hook();
    void window_going_ends_a_waiting_check_data();
    void window_going_ends_a_waiting_check();
    void closing_window_starts_no_check();
    void version_order_data();
    void version_order();
    void version_normal_form_data();
    void version_normal_form();
    void version_outside_the_scheme_data();
    void version_outside_the_scheme();
};

// The rows take the running version to be 3.5.8 and spell it out in the expected lines, so a
// change of the application's version means revising the versions here as well.
void TestUpdateCheck::check_outcomes_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QString>("line");  // the outcome line, or its start when it ends in "*"
    QTest::addColumn<int>("prompt");    // -1 none, 0 optional, 1 mandatory
    QTest::addColumn<bool>("start_enabled");

    const QByteArray json = "application/json";
    QTest::newRow("same version")
        << http_response(200, json, R"({"version": "3.5.8", "download_url": "https://d.example/"})")
        << "UPDATE_CHECK: Application is up to date (v3.5.8)." << -1 << true;
    // A content type with a parameter after the semicolon still counts as JSON.
    QTest::newRow("older version, charset in the type")
        << http_response(200, "application/json; charset=utf-8",
                         R"({"version": "3.5.7", "download_url": "https://d.example/"})")
        << "UPDATE_CHECK: Application is up to date (v3.5.8)." << -1 << true;
    // 3.5.8rc1 has the same three numbers as the running version but sorts before it, so it must
    // not be offered.
    QTest::newRow("release candidate of this version is older")
        << http_response(200, json,
                         R"({"version": "3.5.8rc1", "download_url": "https://d.example/"})")
        << "UPDATE_CHECK: Application is up to date (v3.5.8)." << -1 << true;
    // The running 3.5.8 is not below the floor 3.5.0, so the newer 3.6.0 stays optional and the
    // start button usable.
    QTest::newRow("newer with a lower floor")
        << http_response(200, json,
                         R"({"version": "3.6.0", "force_update_below": "3.5.0",
                             "download_url": "https://d.example/"})")
        << "UPDATE_CHECK: Optional update available. Current: 3.5.8, Latest: 3.6.0" << 0 << true;
    // Components compare as numbers: 10 is above 8, although as text "3.5.10" would sort before
    // "3.5.8". The leading v is gone from the logged version.
    QTest::newRow("two-digit component is newer")
        << http_response(200, json,
                         R"({"version": "v3.5.10", "download_url": "https://d.example/"})")
        << "UPDATE_CHECK: Optional update available. Current: 3.5.8, Latest: 3.5.10" << 0 << true;
    // The floor decides by itself. The offered 3.5.8 is no newer than the running one, yet 3.5.8
    // is below 3.6, so the update is mandatory and start is disabled.
    QTest::newRow("floor above although not newer")
        << http_response(200, json,
                         R"({"version": "3.5.8", "force_update_below": "3.6",
                             "download_url": "https://d.example/"})")
        << "UPDATE_CHECK: Mandatory update required. Current: 3.5.8, Force level: 3.6" << 1
        << false;
    // An empty floor has to be treated as absent before parsing, because an empty string is not a
    // valid version and would turn this outcome into an error.
    QTest::newRow("empty floor is no floor")
        << http_response(200, json,
                         R"({"version": "3.5.8", "force_update_below": "",
                             "download_url": "https://d.example/"})")
        << "UPDATE_CHECK: Application is up to date (v3.5.8)." << -1 << true;
    // 9.0 would be newer, but without an address there is nothing to open, so the check ends
    // before any prompt.
    QTest::newRow("no download address")
        << http_response(200, json, R"({"version": "9.0"})")
        << "UPDATE_CHECK: Invalid update info from server (missing version or download_url)." << -1
        << true;
    QTest::newRow("empty version")
        << http_response(200, json, R"({"version": "", "download_url": "https://d.example/"})")
        << "UPDATE_CHECK: Invalid update info from server (missing version or download_url)." << -1
        << true;
    // The page is 12 + 300 + 14 = 326 bytes, longer than the 200 the expected line quotes. The
    // quote thus holds the opening tags and 188 of the x's, which proves the cut.
    const QByteArray page = "<html><body>" + QByteArray(300, 'x') + "</body></html>";
    QTest::newRow("not found page")
        << http_response(404, "text/html", page)
        << "UPDATE_CHECK: Failed to fetch update info. Server returned 404: " +
               QString::fromLatin1(page.left(200))
        << -1 << true;
    // The body is valid and offers a newer version; the declared type alone makes the check fail.
    QTest::newRow("JSON served as HTML")
        << http_response(200, "text/html", R"({"version": "9.0", "download_url": "https://d/"})")
        << "UPDATE_CHECK: Error checking for updates: *" << -1 << true;
    QTest::newRow("not an object") << http_response(200, json, "[1, 2]")
                                   << "UPDATE_CHECK: Error checking for updates: *" << -1 << true;
    QTest::newRow("does not parse") << http_response(200, json, "{\"version\": ")
                                    << "UPDATE_CHECK: Error checking for updates: *" << -1 << true;
    // The brackets balance, so only the depth is unusual. The check has to end with an ordinary
    // error line instead of exhausting the stack.
    QTest::newRow("nested 100 000 deep")
        << http_response(200, json, QByteArray(100000, '[') + QByteArray(100000, ']'))
        << "UPDATE_CHECK: Error checking for updates: *" << -1 << true;
    // The object is one level and the 64 arrays inside it make 65. The version and address would
    // be enough for a prompt, so the row shows that excess depth in a field nobody reads still
    // rejects the whole document.
    QTest::newRow("a field nested 65 deep beside a newer version")
        << http_response(200, json,
                         R"({"version": "9.0", "download_url": "https://d.example/", "x": )" +
                             QByteArray(64, '[') + QByteArray(64, ']') + "}")
        << "UPDATE_CHECK: Error checking for updates: *" << -1 << true;
    QTest::newRow("version outside the scheme")
        << http_response(200, json, R"({"version": "banana", "download_url": "https://d/"})")
        << "UPDATE_CHECK: Error checking for updates: *" << -1 << true;
}

void TestUpdateCheck::check_outcomes() {
    QFETCH(QByteArray, response);
    QFETCH(QString, line);
    QFETCH(int, prompt);
    QFETCH(bool, start_enabled);

    WindowFixture fixture;
    UpdateServer server;
    server.answer(response);
    StdoutCapture out;
    UpdateWindow w(fixture, server.url());

    run_check(*w.window);

    const QStringList logged = out.logged();
    QCOMPARE(logged.count(QStringLiteral("UPDATE_CHECK: Checking for application updates...")), 1);
    QVERIFY(server.request().startsWith("GET /static_updates/qybot_version_info.json "));
    if (line.endsWith(QLatin1Char('*'))) {
        QVERIFY2(!line_starting(logged, line.chopped(1)).isEmpty(), qPrintable(logged.join('\n')));
    } else {
        QVERIFY2(logged.contains(line), qPrintable(logged.join('\n')));
    }
    QCOMPARE(int(w.prompts.size()), prompt < 0 ? 0 : 1);
    if (prompt >= 0) {
        QCOMPARE(w.prompts[0].mandatory, prompt == 1);
    }
    QCOMPARE(ui::find_window_widgets(*w.window).start_button->isEnabled(), start_enabled);
    // Nothing of the check reaches the Log tab.
    QVERIFY(!ui::find_window_widgets(*w.window).log_text->toPlainText().contains(
        QStringLiteral("UPDATE")));
}

void TestUpdateCheck::notices_carry_versions_and_escaped_notes() {
    WindowFixture fixture;
    UpdateServer server;
    server.answer(http_response(200, "application/json",
                                R"({"version": "3.6.0", "download_url": "https://d.example/get",
                                    "release_notes": "Line one\nuses a <b> tag & more"})"));
    UpdateWindow optional(fixture, server.url());
    run_check(*optional.window);
    QCOMPARE(int(optional.prompts.size()), 1);
    QCOMPARE(optional.prompts[0].title, QStringLiteral("Update Available"));
    QCOMPARE(
        optional.prompts[0].text,
        QStringLiteral("A new version (<b>3.6.0</b>) of the bot is available! Would you like "
                       "to download it now?<br><br><b>Release Notes:</b><br>Line one<br>uses a "
                       "&lt;b&gt; tag &amp; more<br><br>Would you like to go to the download "
                       "page?"));
    QCOMPARE(fixture.opened_urls, QList<QUrl>{QUrl(QStringLiteral("https://d.example/get"))});

    fixture.opened_urls.clear();
    server.answer(http_response(200, "application/json",
                                R"({"version": "3.07", "force_update_below": "3.6.0",
                                    "download_url": "https://d.example/get"})"));
    UpdateWindow mandatory(fixture, server.url());
    run_check(*mandatory.window);
    QCOMPARE(int(mandatory.prompts.size()), 1);
    QCOMPARE(mandatory.prompts[0].title, QStringLiteral("Mandatory Update Required"));
    QCOMPARE(mandatory.prompts[0].text,
             QStringLiteral("Your bot version (<b>3.5.8</b>) is outdated and must be updated to "
                            "continue.<br><br>The latest version is <b>3.7</b>.<br><br><b>Release "
                            "Notes:</b><br>No specific release notes provided.<br><br>The "
                            "application will be disabled until you update."));
    QCOMPARE(fixture.opened_urls, QList<QUrl>{QUrl(QStringLiteral("https://d.example/get"))});
    QVERIFY(!ui::find_window_widgets(*mandatory.window).start_button->isEnabled());
    QCOMPARE(ui::find_window_widgets(*mandatory.window).start_button->toolTip(),
             QStringLiteral("A mandatory update is required to continue."));
}

void TestUpdateCheck::declining_opens_nothing() {
    WindowFixture fixture;
    UpdateServer server;
    server.answer(http_response(200, "application/json",
                                R"({"version": "4.0", "download_url": "https://d.example/"})"));
    UpdateWindow w(fixture, server.url(), /*download=*/false);
    run_check(*w.window);
    QCOMPARE(int(w.prompts.size()), 1);
    QVERIFY(fixture.opened_urls.isEmpty());
    QVERIFY(ui::find_window_widgets(*w.window).start_button->isEnabled());
}

void TestUpdateCheck::failing_browser_open_is_an_error() {
    WindowFixture fixture;
    fixture.open_url_succeeds = false;
    UpdateServer server;
    server.answer(http_response(200, "application/json",
                                R"({"version": "4.0", "download_url": "https://d.example/"})"));
    StdoutCapture out;
    UpdateWindow w(fixture, server.url());
    run_check(*w.window);
    QVERIFY(!line_starting(out.logged(), "UPDATE_CHECK: Error checking for updates: ").isEmpty());
}

void TestUpdateCheck::unreachable_server() {
    WindowFixture fixture;
    quint16 closed_port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closed_port = probe.serverPort();
    }
    StdoutCapture out;
    UpdateWindow w(fixture,
                   QStringLiteral("http://127.0.0.1:%1/static_updates/x.json").arg(closed_port));
    run_check(*w.window);
    const QString line =
        line_starting(out.logged(), "UPDATE_CHECK: Connection error while checking for updates: ");
    QVERIFY2(!line.isEmpty(), qPrintable(out.logged().join('\n')));
    QVERIFY(w.prompts.empty());
    QVERIFY(ui::find_window_widgets(*w.window).start_button->isEnabled());
    // The tutor reads it in the Log tab, with what to do.
    const QString shown = ui::find_window_widgets(*w.window).log_text->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral(
                 "Warning: The update check failed: the update address cannot be reached")),
             qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("press Check for Updates on the Login tab")));
}

// "Check for Updates" runs the check now, against the address the tutor set (here the only one
// that answers).
void TestUpdateCheck::button_checks_the_address_from_the_settings() {
    WindowFixture fixture;
    UpdateServer server;
    server.answer(http_response(200, "application/json",
                                R"({"version": "3.5.8", "download_url": "https://d.example/"})"));
    StdoutCapture out;
    UpdateWindow w(fixture, QStringLiteral("http://127.0.0.1:9/never.json"));
    ui::find_window_widgets(*w.window).update_url_edit->setText(server.url());
    QTest::mouseClick(ui::find_window_widgets(*w.window).update_check_button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        out.logged().contains(QStringLiteral("UPDATE_CHECK: Application is up to date (v3.5.8).")),
        30000);
    QVERIFY(!ui::find_window_widgets(*w.window).log_text->toPlainText().contains(
        QStringLiteral("update check failed")));
}

void TestUpdateCheck::server_that_never_answers() {
    WindowFixture fixture;
    UpdateServer server;  // accepts, reads, never writes
    StdoutCapture out;
    UpdateWindow w(fixture, server.url(), true, /*timeout_ms=*/300);
    run_check(*w.window);
    QVERIFY2(
        out.logged().contains(QStringLiteral("UPDATE_CHECK: Timeout while checking for updates.")),
        qPrintable(out.logged().join('\n')));
    QVERIFY(w.prompts.empty());
    QVERIFY(ui::find_window_widgets(*w.window).log_text->toPlainText().contains(QStringLiteral(
        "Warning: The update check failed: the update address did not answer in time")));
}

void TestUpdateCheck::mandatory_notice_outlasts_a_run_end() {
    WindowFixture fixture;
    UpdateServer server;
    server.answer(http_response(200, "application/json",
                                R"({"version": "3.6", "force_update_below": "3.6",
                                    "download_url": "https://d.example/"})"));
    UpdateWindow w(fixture, server.url());
    ui::find_window_widgets(*w.window).username_edit->setText(QStringLiteral("alice"));
    ui::find_window_widgets(*w.window).password_edit->setText(QStringLiteral("pw"));
    w.window->on_start_clicked();  // a run started within the first seconds
    run_check(*w.window);
    QVERIFY(w.window->is_running());  // the notice does not stop the run

    w.window->on_stop_clicked();
    QTRY_VERIFY(!w.window->is_running());
    QVERIFY(!ui::find_window_widgets(*w.window).start_button->isEnabled());
    QVERIFY(!ui::find_window_widgets(*w.window).stop_button->isEnabled());
    QVERIFY(ui::find_window_widgets(*w.window).username_edit->isEnabled());
    // Why Start stays greyed, in the window itself.
    QCOMPARE(ui::find_window_widgets(*w.window).login_status_label->text(),
             QStringLiteral("Stopped: update to version 3.6 to go on bidding"));
    QVERIFY(ui::find_window_widgets(*w.window).log_text->toPlainText().contains(
        QStringLiteral("Warning: This version (3.5.8) may no longer bid: install version 3.6")));
}

void TestUpdateCheck::launch_from_the_timer_hook() {
    WindowFixture fixture;
    UpdateServer server;
    server.answer(http_response(200, "application/json",
                                R"({"version": "3.5.8", "download_url": "https://d.example/"})"));
    StdoutCapture out;
    UpdateWindow w(fixture, server.url());
    w.window->launch_update_check_task();
    QVERIFY(!line_starting(out.logged(), "ASYNC_LAUNCH:").isEmpty());
    QTRY_VERIFY(
        out.logged().contains(QStringLiteral("UPDATE_CHECK: Application is up to date (v3.5.8).")));
    QVERIFY(!ui::find_window_widgets(*w.window).log_text->toPlainText().contains(
        QStringLiteral("ASYNC_LAUNCH")));
}

// A check still waiting for its answer when the window closes or is destroyed returns there and
// then: a task left waiting on a reply that the window takes with it never ends (its frame is
// lost for good), and a late answer would prompt over a closing window.
void TestUpdateCheck::window_going_ends_a_waiting_check_data() {
    QTest::addColumn<bool>("destroy");
    QTest::newRow("window closed") << false;
    QTest::newRow("window destroyed without a close") << true;
}

void TestUpdateCheck::window_going_ends_a_waiting_check() {
    QFETCH(bool, destroy);
    WindowFixture fixture;
    UpdateServer server;  // accepts, reads, never writes
    StdoutCapture out;
    UpdateWindow w(fixture, server.url());
    bool done = false;
    auto waiter = [](async::Task<void> check, bool& finished) -> async::Task<void> {
        co_await check;
        finished = true;
    };
    auto task = async::spawn(nullptr, waiter(w.window->async_check_for_updates(), done));
    QTRY_VERIFY_WITH_TIMEOUT(server.request().contains("\r\n\r\n"), 30000);
    QVERIFY(!done);

    if (destroy) {
        w.window.reset();
    } else {
        w.window->close();
    }
    QVERIFY(done);  // at once, without another turn of the loop
    QVERIFY(task.is_ready());
    QVERIFY2(line_starting(out.logged(), "UPDATE_CHECK: Connection error").isEmpty() &&
                 line_starting(out.logged(), "UPDATE_CHECK: Timeout").isEmpty(),
             qPrintable(out.logged().join('\n')));
    QVERIFY(w.prompts.empty());
}

// The launch timer may fire while the close handling turns the loop (the credential store's
// wait): a check started then could only outlive the window, so none starts.
void TestUpdateCheck::closing_window_starts_no_check() {
    WindowFixture fixture;
    UpdateServer server;
    server.answer(http_response(200, "application/json",
                                R"({"version": "9.0.0", "download_url": "https://d.example/"})"));
    StdoutCapture out;
    UpdateWindow w(fixture, server.url());
    w.window->show();
    QVERIFY(w.window->close());
    w.window->launch_update_check_task();  // what the timer does
    QVERIFY2(line_starting(out.logged(), "ASYNC_LAUNCH:").isEmpty() &&
                 line_starting(out.logged(), "UPDATE_CHECK:").isEmpty(),
             qPrintable(out.logged().join('\n')));
    QVERIFY(w.prompts.empty());
}

void TestUpdateCheck::version_order_data() {
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("higher");
    QTest::newRow("numeric components") << "3.5.8"
                                        << "3.5.10";
    QTest::newRow("missing components are zero, shorter lower") << "3.5"
                                                                << "3.5.1";
    QTest::newRow("major") << "3.9.9"
                           << "4";
    QTest::newRow("release candidate before release") << "3.6.0rc1"
                                                      << "3.6.0";
    QTest::newRow("alpha before beta") << "3.6a2"
                                       << "3.6b1";
    QTest::newRow("beta before rc") << "3.6b9"
                                    << "3.6rc1";
    QTest::newRow("pre-release numbers") << "3.6rc1"
                                         << "3.6rc2";
    QTest::newRow("dev before pre-releases") << "3.6.dev1"
                                             << "3.6a1";
    QTest::newRow("dev of a pre-release before it") << "3.6a1.dev1"
                                                    << "3.6a1";
    QTest::newRow("post after release") << "3.6"
                                        << "3.6.post1";
    QTest::newRow("dev of a post before it") << "3.6.post1.dev2"
                                             << "3.6.post1";
    QTest::newRow("post before next release") << "3.6.post9"
                                              << "3.6.1";
    // Numbers of any size, compared by value.
    QTest::newRow("component beyond 32 bits") << "1.2147483647"
                                              << "1.4294967296";
    QTest::newRow("component beyond 64 bits") << "1.99999999999999999999"
                                              << "1.100000000000000000000";
    QTest::newRow("leading zeros of a long component") << "1.0004294967296"
                                                       << "1.4294967297";
    QTest::newRow("tag numbers beyond 32 bits") << "2.0rc4294967296.post1"
                                                << "2.0rc4294967296.post4294967296";
}

// Tests both directions and inequality, so that operators which disagree with each other are
// caught. The last line parses the same text twice to show that equality depends on the value, not
// the object.
void TestUpdateCheck::version_order() {
    QFETCH(QString, lower);
    QFETCH(QString, higher);
    const ui::Version low = ui::Version::parse(lower);
    const ui::Version high = ui::Version::parse(higher);
    QVERIFY(low < high);
    QVERIFY(high > low);
    QVERIFY(!(low == high));
    QVERIFY(low == ui::Version::parse(lower));
}

void TestUpdateCheck::version_normal_form_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normal");
    QTest::newRow("plain") << "3.5.8"
                           << "3.5.8";
    QTest::newRow("leading v and zeros") << "v03.05.008"
                                         << "3.5.8";
    QTest::newRow("tags in capitals") << "V3.6RC1"
                                      << "3.6rc1";
    QTest::newRow("all tags") << "1.0b2.post3.dev4"
                              << "1.0b2.post3.dev4";
    QTest::newRow("surrounding blanks") << "  2.0  "
                                        << "2.0";
    QTest::newRow("long components") << "v1.04294967296.dev018446744073709551616"
                                     << "1.4294967296.dev18446744073709551616";
}

// Besides the text, this checks that the normal form parses back to an equal version. The fixed
// pair at the end shows that trailing zero components do not affect equality.
void TestUpdateCheck::version_normal_form() {
    QFETCH(QString, text);
    QFETCH(QString, normal);
    QCOMPARE(ui::Version::parse(text).normal_form(), normal);
    QVERIFY(ui::Version::parse(text) == ui::Version::parse(normal));
    QVERIFY(ui::Version::parse("3.5") == ui::Version::parse("3.5.0"));
}

void TestUpdateCheck::version_outside_the_scheme_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("word") << "banana";
    QTest::newRow("trailing dot") << "3.5.";
    QTest::newRow("tag without number") << "3.6rc";
    QTest::newRow("unknown tag") << "3.6c1";
    QTest::newRow("negative") << "-3.5";
    // Keywords are ASCII: a letter that only case-folds to one is no keyword.
    QTest::newRow("long s in post") << "3.6.po\u017Ft1";
}

// Text outside the scheme must throw instead of giving a default version. The "banana" row of
// check_outcomes shows the same failure reaching the log as an error line.
void TestUpdateCheck::version_outside_the_scheme() {
    QFETCH(QString, text);
    QVERIFY_EXCEPTION_THROWN(ui::Version::parse(text), ui::VersionError);
}

// The test class uses Q_OBJECT inside a source file, so the moc output has to be included here,
// after the class is defined.
QBB_TEST_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
