// Messages from the browser that do not have the shape the client expects: each is dropped with
// a debug line and never ends the program. Fed through the client's entry point, and sent by a
// stand-in browser over both transports: a real WebSocket on 127.0.0.1 and a real pair of pipes.
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

#include "common/test_main.h"

#include <deque>
#include <memory>
#include <string>

#include "devtools/browser.h"
#include "devtools/errors.h"
#include "devtools/testing/handle_message.h"
#include "devtools/transport.h"
#include "platform/pipe.h"
#include "run.h"

using devtools::Json;
using devtools::detail::FedOver;

// Lets a FedOver value be stored in a test data column and fetched again with QFETCH. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(FedOver)

namespace {

// Answers /json/version and the commands a connection makes with one tab (target "T", session
// "S", main frame "F"), and sends whatever the test asks it to.
class FakeBrowser : public QObject {
  public:
    // The transport is fixed at construction. Over pipes the two servers are never told to listen;
    // over WebSocket the pipe ends stay unset, and the other methods tell the modes apart by
    // pipe_out_.valid().
    explicit FakeBrowser(FedOver over = FedOver::WebSocket)
        : sockets_(QStringLiteral("fake"), QWebSocketServer::NonSecureMode) {
        if (over == FedOver::Pipe) {
            // The browser's side of the two pipes: it reads requests and writes replies.
            platform::Pipe requests = platform::make_pipe();
            // Each pipe runs one way, so the ends cross over: the client gets the write end of
            // `requests` and the read end of `replies`, and this object keeps the other two.
            platform::Pipe replies = platform::make_pipe();
            client_pipes_.requests = std::move(requests.write);
            client_pipes_.replies = std::move(replies.read);
            pipe_in_ = std::move(requests.read);
            pipe_out_ = std::move(replies.write);
            readable_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(pipe_in_.native()),
                                                          QSocketNotifier::Read);
            // Runs from the event loop, on the same thread as the client under test, so requests
            // are answered only while a test is running that loop.
            connect(readable_.get(), &QSocketNotifier::activated, this, [this] {
                char buffer[4096];
                // One read per notification, of up to 4096 bytes. What it returns may be part of a
                // message or several messages at once.
                const std::ptrdiff_t got = pipe_in_.read_some(buffer, sizeof buffer);
                // Zero means the client closed its end. The notifier is switched off because a
                // closed pipe stays readable and would keep firing.
                if (got <= 0) {
                    readable_->setEnabled(false);
                    return;
                }
                // Since a read can stop in the middle of a message, the splitter is a member and
                // carries the unfinished part over to the next read.
                frames_.append(
                    std::string_view(buffer, static_cast<std::size_t>(got)),
                    [this](std::string_view text) {
                        // The text is copied into a QString before it is handled, so answer() does
                        // not depend on the read buffer.
                        answer(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
                        return true;
                    });
            });
            return;
        }
        // No port is given, so the system picks a free one and parallel test runs do not collide.
        // The port is read back with serverPort() where an address is needed.
        QVERIFY(sockets_.listen(QHostAddress::LocalHost));
        QVERIFY(http_.listen(QHostAddress::LocalHost));
        connect(&http_, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, hence the loop until none is
            // left.
            while (QTcpSocket* client = http_.nextPendingConnection()) {
                connect(client, &QTcpSocket::readyRead, client, [this, client] {
                    if (!client->readAll().contains("\r\n\r\n")) {
                        return;  // a request fits one read here; nothing else comes
                    }
                    // Tells the client where the WebSocket server listens, so the real port has to
                    // be filled in for each run.
                    const QByteArray body =
                        QByteArray(
                            R"({"Browser":"Fake/1.0","webSocketDebuggerUrl":"ws://127.0.0.1:)") +
                        QByteArray::number(sockets_.serverPort()) + "/devtools/browser/x\"}";
                    client->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                        "Connection: close\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // Qt sends what is still waiting to be written before it closes, so the reply
                    // is not cut off. The `disconnected` handler then frees the socket.
                    client->disconnectFromHost();
                });
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            }
        });
        connect(&sockets_, &QWebSocketServer::newConnection, this, [this] {
            // Until this has run peer_ is null, and send() uses it without a check: over WebSocket
            // a test must connect the client before it sends anything.
            peer_ = sockets_.nextPendingConnection();
            peer_->setParent(this);  // handed over to us
            connect(peer_, &QWebSocket::textMessageReceived, this, &FakeBrowser::answer);
        });
    }

    // Of use only over WebSocket; over pipes the HTTP server is not listening and has no port.
    QString endpoint() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(http_.serverPort());
    }
    // Connects the client over the transport this stand-in serves.
    async::Task<std::unique_ptr<devtools::Browser>> connect_client() {
        if (pipe_out_.valid()) {
            return devtools::connect_over_pipe(std::move(client_pipes_), 30000);
        }
        return devtools::connect_over_cdp(endpoint(), 30000);
    }
    // Sends the text as it is, without checking that it is JSON, which is what lets the tests send
    // broken messages.
    void send(const QString& text) {
        if (!pipe_out_.valid()) {
            peer_->sendTextMessage(text);
            return;
        }
        // Over the pipe a NUL byte ends each message. A NUL inside `text` therefore splits it into
        // two messages.
        QByteArray bytes = text.toUtf8();
        bytes.append('\0');
        // A pipe may take fewer bytes than offered. If 10 are to go and 6 are taken, the next
        // round offers the 4 from offset 6.
        for (qsizetype done = 0; done < bytes.size();) {
            const std::ptrdiff_t put = pipe_out_.write_some(
                bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
            QVERIFY(put > 0);
            done += put;
        }
    }
    // The next title read is answered with this result instead of the title.
    void answer_next_title_with(const QString& result) { title_results_.push_back(result); }

  private:
    // Each command gets a reply at once. Those that are not named here get an empty object, which
    // is enough for commands whose result the client does not need.
    void answer(const QString& text) {
        const Json command = Json::parse(text.toStdString());
        const std::string method = command.at("method").get<std::string>();
        // A command may come without params; an empty object stands in, so the lookups of
        // "expression" below work either way.
        const Json params = command.value("params", Json::object());
        QString result = QStringLiteral("{}");
        if (method == "Browser.getVersion") {
            result = R"({"product":"Fake/1.0"})";
        } else if (method == "Target.getBrowserContexts") {
            // No further contexts are listed, and the tests then find the one tab in
            // default_context().
            result = R"({"browserContextIds":[]})";
        } else if (method == "Target.getTargets") {
            result = R"({"targetInfos":[{"targetId":"T","type":"page","browserContextId":"B"}]})";
        } else if (method == "Target.attachToTarget") {
            result = R"({"sessionId":"S"})";
        } else if (method == "Page.getFrameTree") {
            result =
                R"({"frameTree":{"frame":{"id":"F","loaderId":"L","url":"http://127.0.0.1/"}}})";
        } else if (method == "Runtime.evaluate" &&
                   params.value("expression", std::string()) == "document.readyState") {
            result = R"({"result":{"type":"string","value":"complete"}})";
        } else if (method == "Runtime.evaluate" &&
                   params.value("expression", std::string()) == "document.title") {
            result = R"({"result":{"type":"string","value":"Fake title"}})";
            if (!title_results_.empty()) {
                // Used up by one title read; once the queue is empty, reads get "Fake title"
                // again. This is how a test spoils a single reply and then shows that the page
                // still works.
                result = title_results_.front();
                title_results_.pop_front();
            }
        }
        // `result` goes in as raw JSON without quotes, so a queued 5 yields "result":5. It is
        // filled in last, so a percent sign in it is not taken for a placeholder.
        send(QStringLiteral(R"({"id":%1,"result":%2})")
                 .arg(command.at("id").get<qint64>())
                 .arg(result));
    }

    // Filled only for the pipe transport, and emptied again when connect_client() hands the ends
    // over.
    platform::ChildPipes client_pipes_;
    platform::PipeEnd pipe_in_;
    platform::PipeEnd pipe_out_;
    // Declared after pipe_in_ and so destroyed first: the notifier is gone before the descriptor
    // it watches is closed.
    std::unique_ptr<QSocketNotifier> readable_;
    devtools::detail::NulFrames frames_;
    QWebSocketServer sockets_;
    QTcpServer http_;
    QWebSocket* peer_ = nullptr;
    // Raw JSON results, taken from the front in the order they were queued.
    std::deque<QString> title_results_;
};

}  // namespace

// The first two tests hand messages straight to the client's handler, which is cheap enough for
// long tables. The last two go over a live connection and check that the connection and its page
// still work afterwards.
class TestDevtoolsMessages : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();
    void malformed_events_are_dropped_data();
    void malformed_events_are_dropped();
    void malformed_replies_fail_only_their_request_data();
    void malformed_replies_fail_only_their_request();
    void a_real_connection_survives_malformed_messages_data();
    void a_real_connection_survives_malformed_messages();
    void a_malformed_reply_fails_only_its_operation_data();
    void a_malformed_reply_fails_only_its_operation();

  private:
    // Filled by the log callback that init() installs. Tests that try both transports in one row
    // clear it in between.
    QStringList debug_lines_;
};

// Qt Test calls this before each data row too, so a row does not see lines logged by the one
// before it.
void TestDevtoolsMessages::init() {
    debug_lines_.clear();
    devtools::set_debug_log([this](const QString& line) { debug_lines_.append(line); });
}

// The callback holds `this`, so it is taken out again before the test object can go away.
void TestDevtoolsMessages::cleanup() {
    devtools::set_debug_log({});
}

// `problem` is the exact text expected in the parentheses of the debug line. For events with a
// known method it starts with that method and names the innermost key at fault, without the path
// to it.
void TestDevtoolsMessages::malformed_events_are_dropped_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("problem");  // empty: a well-formed message, nothing dropped

    // The four that escaped from the handler.
    QTest::newRow("frame under another key")
        << R"({"method":"Page.frameNavigated","sessionId":"S","params":{"fram#":{"id":"F","loaderId":"L","url":"http://a"}}})"
        << "Page.frameNavigated: no object \"frame\"";
    QTest::newRow("context missing")
        << R"({"method":"Runtime.executionContextCreated","sessionId":"S","params":{}})"
        << "Runtime.executionContextCreated: no object \"context\"";
    QTest::newRow("resource type not a text")
        << R"({"method":"Network.loadingFailed","sessionId":"S","params":{"requestId":"R","type":false}})"
        << "Network.loadingFailed: no text \"type\"";
    QTest::newRow("detached session id a number")
        << R"({"method":"Target.detachedFromTarget","params":{"sessionId":7}})"
        << "Target.detachedFromTarget: no text \"sessionId\"";

    // Further shapes.
    QTest::newRow("not JSON") << "{\"method\":"
                              << "not a JSON object";
    // The brackets are balanced, so depth is the only thing wrong with these messages. The client
    // has to refuse them by itself, not by running out of stack.
    const QString deep = QString("[").repeated(100000) + QString("]").repeated(100000);
    QTest::newRow("nested 100 000 deep")
        << R"({"method":"Page.lifecycleEvent","sessionId":"S","params":{"x":)" + deep + "}}"
        << "nested too deeply";
    QTest::newRow("reply nested 100 000 deep")
        << R"({"id":2,"result":{"result":{"value":)" + deep + "}}}"
        << "nested too deeply";
    // The counterpart to the rows above: 900 lists inside three objects make 903 levels, and a
    // script may return such a value. The limit has to lie above that and below the 100 000 of the
    // refused rows.
    const QString nested_ok = QString("[").repeated(900) + QString("]").repeated(900);
    QTest::newRow("script value nested 900 deep")
        << R"({"id":2,"result":{"result":{"value":)" + nested_ok + "}}}" << QString();
    QTest::newRow("an array") << "[1,2]"
                              << "not a JSON object";
    QTest::newRow("id a text") << R"({"id":"1","result":{}})"
                               << "an id that is not an integer";
    QTest::newRow("no method, no id") << R"({"params":{}})"
                                      << "neither a reply nor an event";
    QTest::newRow("method a number") << R"({"method":5})"
                                     << "neither a reply nor an event";
    QTest::newRow("params a number")
        << R"({"method":"Page.lifecycleEvent","sessionId":"S","params":5})"
        << "Page.lifecycleEvent: params that are not an object";
    QTest::newRow("session id an object")
        << R"({"method":"Page.lifecycleEvent","sessionId":{},"params":{}})"
        << "Page.lifecycleEvent: a session id that is not a text";
    QTest::newRow("frame a list")
        << R"({"method":"Page.frameNavigated","sessionId":"S","params":{"frame":[]}})"
        << "Page.frameNavigated: no object \"frame\"";
    QTest::newRow("frame id a number")
        << R"({"method":"Page.frameNavigated","sessionId":"S","params":{"frame":{"id":1,"loaderId":"L","url":"u"}}})"
        << "Page.frameNavigated: no text \"id\"";
    // A frame without a parent id is accepted, as the well-formed commit further down shows; only
    // one of the wrong type is a fault.
    QTest::newRow("parent id a number")
        << R"({"method":"Page.frameNavigated","sessionId":"S","params":{"frame":{"id":"C","parentId":2,"loaderId":"L","url":"u"}}})"
        << "Page.frameNavigated: a parent id that is not a text";
    QTest::newRow("lifecycle name null")
        << R"({"method":"Page.lifecycleEvent","sessionId":"S","params":{"frameId":"F","loaderId":"L","name":null}})"
        << "Page.lifecycleEvent: no text \"name\"";
    QTest::newRow("same-document url a list")
        << R"({"method":"Page.navigatedWithinDocument","sessionId":"S","params":{"frameId":"F","url":[]}})"
        << "Page.navigatedWithinDocument: no text \"url\"";
    QTest::newRow("attached frame without parent")
        << R"({"method":"Page.frameAttached","sessionId":"S","params":{"frameId":"C"}})"
        << "Page.frameAttached: no text \"parentFrameId\"";
    QTest::newRow("detached frame id a number")
        << R"({"method":"Page.frameDetached","sessionId":"S","params":{"frameId":3}})"
        << "Page.frameDetached: no text \"frameId\"";
    QTest::newRow("request without its request")
        << R"({"method":"Network.requestWillBeSent","sessionId":"S","params":{"requestId":"R","loaderId":"L","frameId":"F"}})"
        << "Network.requestWillBeSent: no object \"request\"";
    // One level deeper than the row before: the request object is there but its url is not a text,
    // and the report names just "url".
    QTest::newRow("request url a number")
        << R"({"method":"Network.requestWillBeSent","sessionId":"S","params":{"requestId":"R","loaderId":"L","frameId":"F","request":{"url":1}}})"
        << "Network.requestWillBeSent: no text \"url\"";
    QTest::newRow("finished request id a number")
        << R"({"method":"Network.loadingFinished","sessionId":"S","params":{"requestId":9}})"
        << "Network.loadingFinished: no text \"requestId\"";
    QTest::newRow("context id a text")
        << R"({"method":"Runtime.executionContextCreated","sessionId":"S","params":{"context":{"id":"1","name":""}}})"
        << "Runtime.executionContextCreated: no integer \"id\"";
    // 1.5 is a JSON number but not an integer; it must be refused, not cut down to 1.
    QTest::newRow("destroyed context id a fraction")
        << R"({"method":"Runtime.executionContextDestroyed","sessionId":"S","params":{"executionContextId":1.5}})"
        << "Runtime.executionContextDestroyed: no integer \"executionContextId\"";
    QTest::newRow("detached without session id")
        << R"({"method":"Target.detachedFromTarget","params":{}})"
        << "Target.detachedFromTarget: no text \"sessionId\"";

    // Shapes the client takes as they are.
    QTest::newRow("well-formed commit")
        << R"({"method":"Page.frameNavigated","sessionId":"S","params":{"frame":{"id":"F","loaderId":"L2","url":"http://a"}}})"
        << QString();
    QTest::newRow("dialog of no known type")
        << R"({"method":"Page.javascriptDialogOpening","sessionId":"S","params":{"type":4}})"
        << QString();
    // Neither the odd auxData nor the absent name makes the client drop the context; its integer
    // id is enough.
    QTest::newRow("context with auxData a number")
        << R"({"method":"Runtime.executionContextCreated","sessionId":"S","params":{"context":{"id":3,"auxData":1}}})"
        << QString();
    // These params lack the frame object, but nobody listens under session X, so they are not
    // reported.
    QTest::newRow("unknown session")
        << R"({"method":"Page.frameNavigated","sessionId":"X","params":{}})" << QString();
    // A result of 5 is a fault only for a request that is waiting. No request has the id 99, so
    // the reply is passed over without a line.
    QTest::newRow("unknown reply id") << R"({"id":99,"result":5})" << QString();
    QTest::newRow("page detached")
        << R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S"}})" << QString();
}

void TestDevtoolsMessages::malformed_events_are_dropped() {
    QFETCH(QString, message);
    QFETCH(QString, problem);
    const std::string text = message.toStdString();
    for (const FedOver over : {FedOver::WebSocket, FedOver::Pipe}) {
        // Cleared for each transport, so that the count of one below is not met by a line from the
        // other.
        debug_lines_.clear();
        devtools::detail::handle_message_for_fuzzing(text, over);
        // Other debug lines are allowed; only those that report a dropped message are counted.
        const QStringList dropped = debug_lines_.filter("Dropped a malformed DevTools message");
        if (problem.isEmpty()) {
            QVERIFY2(dropped.isEmpty(), qPrintable(dropped.join('\n')));
        } else {
            QCOMPARE(dropped.size(), 1);
            QCOMPARE(dropped.front(), "Dropped a malformed DevTools message (" + problem + ")");
        }
    }
}

void TestDevtoolsMessages::malformed_replies_fail_only_their_request_data() {
    // Replies to the requests waiting in the fed connection (2: the title, 3: the first step of
    // a selector query, 4: the first step of going back). The operation behind each may fail
    // only with devtools::Error: any other escape aborts the binary.
    QTest::addColumn<QString>("message");
    // True when the reply is refused because its result is not an object. The other rows pass that
    // check or carry an error instead, and the fault is left to the operation that reads the
    // reply.
    QTest::addColumn<bool>("logged");

    QTest::newRow("result a number") << R"({"id":1,"result":5})" << true;
    QTest::newRow("result a list") << R"({"id":2,"result":[]})" << true;
    QTest::newRow("error a number") << R"({"id":2,"error":7})" << false;
    QTest::newRow("title value an object")
        << R"({"id":2,"result":{"result":{"value":{}}}})" << false;
    QTest::newRow("unserializable a number")
        << R"({"id":2,"result":{"result":{"unserializableValue":1}}})" << false;
    QTest::newRow("exception details a list")
        << R"({"id":2,"result":{"exceptionDetails":[]}})" << false;
    QTest::newRow("exception a text")
        << R"({"id":2,"result":{"exceptionDetails":{"exception":"x","text":3}}})" << false;
    QTest::newRow("world without context id") << R"({"id":3,"result":{}})" << false;
    QTest::newRow("world context id a text")
        << R"({"id":3,"result":{"executionContextId":"1"}})" << false;
    QTest::newRow("history without entries") << R"({"id":4,"result":{"currentIndex":1}})" << false;
    QTest::newRow("history entries an object")
        << R"({"id":4,"result":{"currentIndex":1,"entries":{"a":1}}})" << false;
    QTest::newRow("history index past the end")
        << R"({"id":4,"result":{"currentIndex":9,"entries":[{"id":1}]}})" << false;
    // Going back from index 1 leads to entry 0, which is the one without an id; the current entry
    // is in order.
    QTest::newRow("history entry without id")
        << R"({"id":4,"result":{"currentIndex":1,"entries":[{"x":1},{"id":2}]}})" << false;
    QTest::newRow("history index a text")
        << R"({"id":4,"result":{"currentIndex":"1","entries":[]}})" << false;
}

void TestDevtoolsMessages::malformed_replies_fail_only_their_request() {
    QFETCH(QString, message);
    QFETCH(bool, logged);
    const std::string text = message.toStdString();
    for (const FedOver over : {FedOver::WebSocket, FedOver::Pipe}) {
        debug_lines_.clear();
        devtools::detail::handle_message_for_fuzzing(text, over);
        // Compares in both directions: the line must be there for the logged rows and absent for
        // the rest. That no other exception escapes is shown by the program still running.
        QCOMPARE(!debug_lines_.filter("a result that is not an object").isEmpty(), logged);
    }
}

void TestDevtoolsMessages::a_real_connection_survives_malformed_messages_data() {
    QTest::addColumn<FedOver>("over");
    QTest::addColumn<QString>("message");
    // The last entry becomes four pieces on the pipe: }{, a NUL, the second message, and the NUL
    // that send() adds.
    const std::pair<const char*, QString> messages[] = {
        {"frame under another key",
         R"({"method":"Page.frameNavigated","sessionId":"S","params":{"fram#":{"id":"F","loaderId":"L","url":"http://a"}}})"},
        {"context missing",
         R"({"method":"Runtime.executionContextCreated","sessionId":"S","params":{}})"},
        {"resource type not a text",
         R"({"method":"Network.loadingFailed","sessionId":"S","params":{"requestId":"R","type":false}})"},
        {"detached session id a number",
         R"({"method":"Target.detachedFromTarget","params":{"sessionId":7}})"},
        {"not JSON", "}{"},
        {"params a list", R"({"method":"Page.lifecycleEvent","sessionId":"S","params":[]})"},
        // Only the pipe can carry this: two messages in one write, the first one malformed.
        {"pipe: two in one write",
         QString("}{") + QChar(0) + R"({"method":"Page.lifecycleEvent","params":5})"},
    };
    for (const auto& [name, message] : messages) {
        // The name prefix doubles as the marker. Six messages run over both transports and the
        // marked one over the pipe alone, which makes 13 rows.
        const bool pipe_only = QByteArray(name).startsWith("pipe:");
        if (!pipe_only) {
            QTest::newRow(qPrintable(QStringLiteral("websocket: %1").arg(name)))
                << FedOver::WebSocket << message;
        }
        QTest::newRow(qPrintable(pipe_only ? QString(name) : QStringLiteral("pipe: %1").arg(name)))
            << FedOver::Pipe << message;
    }
}

void TestDevtoolsMessages::a_real_connection_survives_malformed_messages() {
    QFETCH(FedOver, over);
    QFETCH(QString, message);
    FakeBrowser fake(over);
    auto browser = test_common::run_task(fake.connect_client());
    const auto pages = browser->default_context().pages();
    // Also guards the next line, since a failed comparison returns before front() is used on an
    // empty list.
    QCOMPARE(pages.size(), std::size_t(1));
    const devtools::PagePtr page = pages.front();

    fake.send(message);
    // Messages arrive in order: once this one has been taken, the malformed one was handled.
    fake.send(
        R"({"method":"Page.navigatedWithinDocument","sessionId":"S","params":{"frameId":"F","url":"http://127.0.0.1/#after"}})");
    QTRY_COMPARE_WITH_TIMEOUT(page->url(), QStringLiteral("http://127.0.0.1/#after"), 30000);
    // Asks for at least one line, not exactly one, because the message sent as two in one write
    // has two faulty parts.
    QVERIFY2(!debug_lines_.filter("Dropped a malformed DevTools message").isEmpty(),
             qPrintable(debug_lines_.join('\n')));
    QVERIFY(browser->is_connected());
    QCOMPARE(test_common::run_task(page->title()), QStringLiteral("Fake title"));
}

void TestDevtoolsMessages::a_malformed_reply_fails_only_its_operation_data() {
    QTest::addColumn<FedOver>("over");
    QTest::newRow("websocket") << FedOver::WebSocket;
    QTest::newRow("pipe") << FedOver::Pipe;
}

void TestDevtoolsMessages::a_malformed_reply_fails_only_its_operation() {
    QFETCH(FedOver, over);
    FakeBrowser fake(over);
    auto browser = test_common::run_task(fake.connect_client());
    const devtools::PagePtr page = browser->default_context().pages().at(0);

    // Queued only after connecting, so that no title read made during the connection can use it
    // up.
    fake.answer_next_title_with(QStringLiteral("5"));
    const auto failed = devtools_test::outcome_of(page->title());
    // The operation fails because of the reply itself; had the client merely dropped it, title()
    // would have been left waiting for an answer.
    QCOMPARE(failed.kind, QStringLiteral("Error"));
    QCOMPARE(failed.error,
             QStringLiteral(
                 "Malformed DevTools reply to Runtime.evaluate: a result that is not an object"));
    // The connection and the page go on.
    QVERIFY(browser->is_connected());
    // The queue is empty again, so the same operation on the same page now gets a proper reply and
    // must succeed.
    QCOMPARE(test_common::run_task(page->title()), QStringLiteral("Fake title"));
}

QBB_TEST_GUILESS_MAIN(TestDevtoolsMessages)
#include "tst_devtools_messages.moc"
