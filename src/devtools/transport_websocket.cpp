#include <QMetaObject>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>

#include "async/pending.h"
#include "devtools/connection.h"
#include "devtools/errors.h"
#include "devtools/transport.h"

namespace devtools::detail {

namespace {

class WebSocketTransport : public Transport {
  public:
    explicit WebSocketTransport(QWebSocket* socket) : socket_(socket) {}
    ~WebSocketTransport() override {
        if (socket_) {
            // Never destroy the socket synchronously: we may be inside one of its signals.
            socket_->disconnect();
            socket_->deleteLater();
        }
    }

    void listen() {
        QObject::connect(socket_, &QWebSocket::disconnected, socket_,
                         [this] { report_closed(kClosedMessage); });
        QObject::connect(
            socket_, &QWebSocket::textMessageReceived, socket_, [this](const QString& text) {
                const QByteArray utf8 = text.toUtf8();
                deliver(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
            });
    }

    void send(std::string_view text) override {
        if (socket_ && !is_closed()) {
            socket_->sendTextMessage(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
        }
    }

  protected:
    void shut() override {
        if (!socket_) {
            return;
        }
        QPointer<QWebSocket> socket = socket_;
        socket_->disconnect();
        socket_ = nullptr;
        // Closing may be requested from inside one of the socket's own signals.
        QMetaObject::invokeMethod(
            socket.data(),
            [socket] {
                if (socket) {
                    socket->close();
                    socket->deleteLater();
                }
            },
            Qt::QueuedConnection);
    }

  private:
    QPointer<QWebSocket> socket_;
};

}  // namespace

async::Task<std::unique_ptr<Transport>> open_websocket(QUrl url) {
    // No Origin header: the browser refuses origins it was not told to allow.
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, nullptr);
    socket->setProxy(QNetworkProxy::NoProxy);
    auto transport = std::make_unique<WebSocketTransport>(socket);

    async::Pending<> opened;
    QObject::connect(socket, &QWebSocket::connected, socket, [opened, socket] {
        // Requests and replies are small and latency-bound: no Nagle delay.
        if (auto* tcp = socket->findChild<QTcpSocket*>()) {
            tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        }
        opened.resolve();
    });
    QObject::connect(
        socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), socket,
        [opened, socket](QAbstractSocket::SocketError) {
            opened.reject_with(Error("WebSocket error: " + socket->errorString().toStdString()));
        });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [opened] {
        opened.reject_with(Error("WebSocket closed before the connection was established"));
    });
    socket->open(url);
    co_await opened;
    // From here on the connection hears of errors through the close alone.
    socket->disconnect();
    transport->listen();
    co_return transport;
}

}  // namespace devtools::detail
