// Messages from the browser, as the DevTools connection receives them over its WebSocket and
// hands them to a page's event handling. Each input line is one message to a fresh page of
// session "S", so sequences (a navigation, then its lifecycle events) are reached too. A numbered
// marker event for the browser session tells when the connection has handled them all.

#include <qcoro/qcorotask.h>
#include <QHostAddress>
#include <QList>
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
    if (instance.connection) {
        return instance;
    }
    fuzz::core_application();
    instance.server = new QWebSocketServer(QStringLiteral("fuzz"), QWebSocketServer::NonSecureMode);
    if (!instance.server->listen(QHostAddress::LocalHost, 0)) {
        fuzz::fail("cannot listen on 127.0.0.1");
    }
    QObject::connect(instance.server, &QWebSocketServer::newConnection,
                     [] { link().browser_side = link().server->nextPendingConnection(); });
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/devtools/browser/fuzz")
                       .arg(instance.server->serverPort()));
    instance.connection = QCoro::waitFor(devtools::detail::Connection::open(url));
    while (instance.browser_side == nullptr) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return instance;
}

}  // namespace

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
    l.connection->remove_session_handler("S");
    return 0;
}
