/*
 * Carries NUL-terminated messages to and from a child process over two pipes, with one class per
 * system behind the same factory. send() adds the NUL and writes to the requests pipe; bytes from
 * the replies pipe go through frames_, whose callback passes each message to deliver(). Socket
 * notifiers drive both directions on the event loop, except on Windows, where a thread reads and
 * posts chunks to it. A failed write, a failed read and the end of the replies lead to
 * report_closed().
 */
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#else
#include <QSocketNotifier>
#endif

#include "devtools/connection.h"
#include "devtools/transport.h"

namespace devtools::detail {

namespace {

// Upper bound of one read, 65536 bytes: a 150000-byte message needs at least three reads.
constexpr std::size_t kReadChunk = 64 * 1024;

#ifndef _WIN32

// Both ends non-blocking; the event loop says when to read and when more can be written.
class PipeTransport : public Transport {
  public:
    explicit PipeTransport(platform::ChildPipes pipes)
        : requests_(std::move(pipes.requests)), replies_(std::move(pipes.replies)) {
        requests_.set_nonblocking();
        replies_.set_nonblocking();
        readable_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(replies_.native()),
                                                      QSocketNotifier::Read);
        QObject::connect(readable_.get(), &QSocketNotifier::activated, readable_.get(),
                         [this] { read_available(); });
        writable_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(requests_.native()),
                                                      QSocketNotifier::Write);
        // An empty pipe is writable, so the notifier would fire constantly; flush() enables it
        // only while bytes are waiting.
        writable_->setEnabled(false);
        QObject::connect(writable_.get(), &QSocketNotifier::activated, writable_.get(),
                         [this] { flush(); });
    }
    ~PipeTransport() override { shut(); }

    void send(std::string_view text) override {
        if (is_closed()) {
            return;
        }
        outgoing_.append(text);
        outgoing_.push_back('\0');
        // An enabled notifier means the pipe was full: the new text queues behind the older bytes
        // until flush() runs again.
        if (!writable_->isEnabled()) {
            flush();
        }
    }

  protected:
    void shut() override {
        if (readable_) {
            // The notifiers live on until the event loop deletes them, and their slots capture
            // `this`, so they must be silent first. The release() calls leave null pointers, which
            // a second call, such as the destructor's, skips.
            readable_->setEnabled(false);
            writable_->setEnabled(false);
            // A notifier must not go inside its own signal.
            readable_.release()->deleteLater();
            writable_.release()->deleteLater();
        }
        requests_.close();
        replies_.close();
        outgoing_.clear();
    }

  private:
    void flush() {
        try {
            while (!outgoing_.empty()) {
                const std::ptrdiff_t put = requests_.write_some(outgoing_.data(), outgoing_.size());
                if (put < 0) {
                    writable_->setEnabled(true);  // the pipe is full: go on when it drains
                    return;
                }
                // After a partial write the rest moves to the front: with 4096 of 10000 bytes
                // written, the loop goes on with 5904.
                outgoing_.erase(0, static_cast<std::size_t>(put));
            }
            writable_->setEnabled(false);
        } catch (const std::system_error&) {
            lost();
        }
    }

    void read_available() {
        char buffer[kReadChunk];
        for (;;) {
            std::ptrdiff_t got = 0;
            try {
                got = replies_.read_some(buffer, sizeof buffer);
            } catch (const std::system_error&) {
                // A failed read takes the same path as the end of the stream.
                got = 0;
            }
            if (got < 0) {
                return;  // all read for now
            }
            if (got == 0) {
                lost();
                return;
            }
            // A message may end the connection (and this transport with it) on its way up.
            if (!frames_.append(std::string_view(buffer, static_cast<std::size_t>(got)),
                                [this](std::string_view text) { return deliver(text); })) {
                return;
            }
        }
    }

    // A pipe at its end stays readable, so the notifiers go off before the report; otherwise
    // read_available() would be called again and again.
    void lost() {
        if (readable_) {
            readable_->setEnabled(false);
            writable_->setEnabled(false);
        }
        report_closed(kClosedMessage);
    }

    platform::PipeEnd requests_;
    platform::PipeEnd replies_;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
    std::string outgoing_;
    NulFrames frames_;
};

#else

// Anonymous pipes on Windows only block: a thread of its own reads the replies and hands each
// chunk to the event loop; requests are written at once (the browser reads them as they come).
class PipeTransport;

// Owned jointly by the transport, the reader and the queued calls, so it outlasts whichever goes
// first. Null pointers mean the transport has shut.
struct Shared {
    QMutex mutex;
    QObject* receiver = nullptr;
    PipeTransport* transport = nullptr;
};

void take_chunk(PipeTransport* transport, const std::string& chunk);

class Reader : public QThread {
  public:
    Reader(std::shared_ptr<Shared> shared, platform::PipeEnd replies, QObject* receiver)
        : shared_(std::move(shared)), replies_(std::move(replies)), receiver_(receiver) {}

  protected:
    void run() override {
        std::string buffer(kReadChunk, '\0');
        for (;;) {
            std::ptrdiff_t got = 0;
            try {
                got = replies_.read_some(buffer.data(), buffer.size());
            } catch (const std::system_error&) {
                got = 0;
            }
            // Held until the chunk is posted, so shut() cannot retire the receiver between the
            // check and invokeMethod().
            QMutexLocker lock(&shared_->mutex);
            if (shared_->receiver == nullptr) {
                return;  // the transport has gone
            }
            // An empty chunk stands for the end or a failed read; take() turns it into the closed
            // report.
            std::string chunk =
                got > 0 ? buffer.substr(0, static_cast<std::size_t>(got)) : std::string();
            auto shared = shared_;
            QMetaObject::invokeMethod(
                receiver_,
                [shared, chunk = std::move(chunk)] {
                    if (shared->transport != nullptr) {
                        take_chunk(shared->transport, chunk);
                    }
                },
                Qt::QueuedConnection);
            if (got <= 0) {
                return;
            }
        }
    }

  private:
    std::shared_ptr<Shared> shared_;
    platform::PipeEnd replies_;
    QObject* receiver_;
};

class PipeTransport : public Transport {
  public:
    explicit PipeTransport(platform::ChildPipes pipes)
        : requests_(std::move(pipes.requests)),
          shared_(std::make_shared<Shared>()),
          receiver_(new QObject()) {
        // Must be set before the thread starts, because the reader takes a null receiver as the
        // order to stop.
        shared_->receiver = receiver_;
        auto* reader = new Reader(shared_, std::move(pipes.replies), receiver_);
        // It ends when the browser's end of the pipe closes, after this transport at the latest.
        QObject::connect(reader, &QThread::finished, reader, &QObject::deleteLater);
        reader->start();
        // Needs no lock: the reader thread never looks at this field, and queued chunks run on
        // this thread, once control is back in the event loop.
        shared_->transport = this;
    }
    ~PipeTransport() override { shut(); }

    void send(std::string_view text) override {
        if (is_closed()) {
            return;
        }
        std::string message(text);
        message.push_back('\0');
        try {
            std::size_t done = 0;
            // Blocks the caller until the message is out. If 10 of 25 bytes are taken, the next
            // call offers 15 from offset 10.
            while (done < message.size()) {
                done += static_cast<std::size_t>(
                    requests_.write_some(message.data() + done, message.size() - done));
            }
        } catch (const std::system_error&) {
            report_closed(kClosedMessage);
        }
    }

    // A chunk the reader read; empty at the end of the stream.
    void take(const std::string& chunk) {
        if (chunk.empty()) {
            report_closed(kClosedMessage);
            return;
        }
        // The result can be ignored because nothing after this touches the object, which a message
        // may have ended.
        frames_.append(chunk, [this](std::string_view text) { return deliver(text); });
    }

  protected:
    void shut() override {
        {
            QMutexLocker lock(&shared_->mutex);
            shared_->receiver = nullptr;
            shared_->transport = nullptr;
        }
        // The reader ends with the browser (its end of the pipe closes when it dies).
        requests_.close();
        // This may run inside a call queued on the receiver, so its deletion is left to the event
        // loop; the null makes a second call skip it.
        if (receiver_ != nullptr) {
            receiver_->deleteLater();
            receiver_ = nullptr;
        }
    }

  private:
    platform::PipeEnd requests_;
    std::shared_ptr<Shared> shared_;
    QObject* receiver_;
    NulFrames frames_;
};

// Defined down here because it needs the complete PipeTransport, which Reader only knows by
// declaration.
void take_chunk(PipeTransport* transport, const std::string& chunk) {
    transport->take(chunk);
}

#endif

}  // namespace

std::unique_ptr<Transport> pipe_transport(platform::ChildPipes pipes) {
    return std::make_unique<PipeTransport>(std::move(pipes));
}

}  // namespace devtools::detail
