// Messages from the browser, as the DevTools connection receives them over its WebSocket and
// hands them to a page's event handling. Each input line is one message to a fresh page of
// session "S", so sequences (a navigation, then its lifecycle events) are reached too. A numbered
// marker event for the browser session tells when the connection has handled them all.

#include <qcoro/qcorotask.h>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

#include "devtools/cdp_page.h"
#include "devtools/connection.h"
#include "fuzz_support.h"

namespace {

struct Link {
    QWebSocketServer* server = nullptr;
    QWebSocket* browser_side = nullptr;
    std::shared_ptr<devtools::detail::Connection> connection;
};

Link& link() {
    static Link instance;
    return instance;
}

}  // namespace

// The connection is opened once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::core_application();
    Link& l = link();
    // Our own listener hands each accepted socket to the WebSocket server, so that Nagle can be
    // turned off: an input is several small frames, each of which would otherwise wait for the
    // previous one's acknowledgement.
    auto* listener = new QTcpServer();
    l.server = new QWebSocketServer(QStringLiteral("fuzz"), QWebSocketServer::NonSecureMode);
    if (!listener->listen(QHostAddress::LocalHost, 0)) {
        fuzz::fail("cannot listen on 127.0.0.1");
    }
    QObject::connect(listener, &QTcpServer::newConnection, [&l, listener] {
        QTcpSocket* tcp = listener->nextPendingConnection();
        tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        l.server->handleConnection(tcp);
    });
    QObject::connect(l.server, &QWebSocketServer::newConnection,
                     [&l] { l.browser_side = l.server->nextPendingConnection(); });
    const QUrl url(
        QStringLiteral("ws://127.0.0.1:%1/devtools/browser/fuzz").arg(listener->serverPort()));
    l.connection = QCoro::waitFor(devtools::detail::Connection::open(url));
    while (l.browser_side == nullptr) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Link& l = link();
    auto page = std::make_shared<devtools::detail::CdpPage>(l.connection, "T", "S");
    std::weak_ptr<devtools::detail::CdpPage> weak = page;
    l.connection->set_session_handler("S",
                                      [weak](const std::string& method, const devtools::Json& p) {
                                          if (auto target = weak.lock()) {
                                              target->handle_event(method, p);
                                          }
                                      });
    static int rounds = 0;
    ++rounds;
    bool handled = false;
    l.connection->set_browser_handler(
        [&handled](const std::string& method, const devtools::Json& p) {
            if (method == "Fuzz.marker" && p.value("round", 0) == rounds) {
                handled = true;
            }
        });

    for (const QString& message : fuzz::text(data, size).split(QLatin1Char('\n'))) {
        l.browser_side->sendTextMessage(message);
    }
    l.browser_side->sendTextMessage(
        QStringLiteral(R"({"method":"Fuzz.marker","params":{"round":%1}})").arg(rounds));
    while (!handled) {
        if (!l.connection->is_open()) {
            fuzz::fail("the connection closed while fuzzing");
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    l.connection->set_browser_handler(nullptr);
    page.reset();
    // What the page left to deleteLater goes now, inside this input.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    l.connection->remove_session_handler("S");
    return 0;
}
