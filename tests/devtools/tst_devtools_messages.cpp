// Messages from the browser that do not have the shape the client expects: each is dropped with
// a debug line and never ends the program.
#include <QtTest>

#include <string>

#include "devtools/browser.h"
#include "devtools/testing/handle_message.h"

class TestDevtoolsMessages : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();
    void malformed_events_are_dropped_data();
    void malformed_events_are_dropped();
    void malformed_replies_fail_only_their_request_data();
    void malformed_replies_fail_only_their_request();

  private:
    QStringList debug_lines_;
};

void TestDevtoolsMessages::init() {
    debug_lines_.clear();
    devtools::set_debug_log([this](const QString& line) { debug_lines_.append(line); });
}

void TestDevtoolsMessages::cleanup() {
    devtools::set_debug_log({});
}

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
    QTest::newRow("request url a number")
        << R"({"method":"Network.requestWillBeSent","sessionId":"S","params":{"requestId":"R","loaderId":"L","frameId":"F","request":{"url":1}}})"
        << "Network.requestWillBeSent: no text \"url\"";
    QTest::newRow("finished request id a number")
        << R"({"method":"Network.loadingFinished","sessionId":"S","params":{"requestId":9}})"
        << "Network.loadingFinished: no text \"requestId\"";
    QTest::newRow("context id a text")
        << R"({"method":"Runtime.executionContextCreated","sessionId":"S","params":{"context":{"id":"1","name":""}}})"
        << "Runtime.executionContextCreated: no integer \"id\"";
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
    QTest::newRow("context with auxData a number")
        << R"({"method":"Runtime.executionContextCreated","sessionId":"S","params":{"context":{"id":3,"auxData":1}}})"
        << QString();
    QTest::newRow("unknown session")
        << R"({"method":"Page.frameNavigated","sessionId":"X","params":{}})" << QString();
    QTest::newRow("unknown reply id") << R"({"id":99,"result":5})" << QString();
    QTest::newRow("page detached")
        << R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S"}})" << QString();
}

void TestDevtoolsMessages::malformed_events_are_dropped() {
    QFETCH(QString, message);
    QFETCH(QString, problem);
    const std::string text = message.toStdString();
    devtools::detail::handle_message_for_fuzzing(text);
    const QStringList dropped = debug_lines_.filter("Dropped a malformed DevTools message");
    if (problem.isEmpty()) {
        QVERIFY2(dropped.isEmpty(), qPrintable(dropped.join('\n')));
    } else {
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.front(), "Dropped a malformed DevTools message (" + problem + ")");
    }
}

void TestDevtoolsMessages::malformed_replies_fail_only_their_request_data() {
    // Replies to the requests waiting in the fed connection (2: the title, 3: the first step of
    // a selector query, 4: the first step of going back). The operation behind each may fail
    // only with devtools::Error: any other escape aborts the binary.
    QTest::addColumn<QString>("message");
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
    QTest::newRow("history entry without id")
        << R"({"id":4,"result":{"currentIndex":1,"entries":[{"x":1},{"id":2}]}})" << false;
    QTest::newRow("history index a text")
        << R"({"id":4,"result":{"currentIndex":"1","entries":[]}})" << false;
}

void TestDevtoolsMessages::malformed_replies_fail_only_their_request() {
    QFETCH(QString, message);
    QFETCH(bool, logged);
    const std::string text = message.toStdString();
    devtools::detail::handle_message_for_fuzzing(text);
    QCOMPARE(!debug_lines_.filter("a result that is not an object").isEmpty(), logged);
}

QTEST_GUILESS_MAIN(TestDevtoolsMessages)
#include "tst_devtools_messages.moc"
