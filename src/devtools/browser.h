#pragma once

#include <QString>
#include "async/task.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "devtools/page.h"
#include "platform/pipe.h"

namespace devtools {

namespace detail {
class Connection;
class CdpPage;
enum class FedOver;
void handle_message_for_fuzzing(std::string_view text, FedOver over);
}  // namespace detail

// Where the client writes its diagnostic lines (messages of the wrong shape it dropped). Nothing
// is written until a sink is set.
void set_debug_log(std::function<void(const QString&)> sink);

class Browser;

// The browser's own profile context (cookies and storage of the user-data directory).
class BrowserContext {
  public:
    // The open tabs, in the order the browser listed them at connection time, then those opened
    // through new_page(). Closed tabs drop out.
    std::vector<PagePtr> pages() const;
    // Opens a new tab (about:blank) and attaches to it.
    async::Task<PagePtr> new_page();

  private:
    friend class Browser;
    friend void detail::handle_message_for_fuzzing(std::string_view text, detail::FedOver over);
    explicit BrowserContext(Browser& browser) : browser_(browser) {}
    Browser& browser_;
    std::vector<std::shared_ptr<detail::CdpPage>> pages_;
};

// One connection to a running browser, over its debugging port or its DevTools pipe.
class Browser {
  public:
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // True until close() or until the browser goes away.
    bool is_connected() const;
    // Disconnects: requests still waiting fail with devtools::Error. Leaves the browser process
    // running (whoever started it ends it).
    void close();

    BrowserContext& default_context() { return *context_; }
    // "Chrome/…" as the endpoint reported it.
    QString version() const { return version_; }

  private:
    friend class BrowserContext;
    friend async::Task<std::unique_ptr<Browser>> connect_over_cdp(QString endpoint, int timeout_ms);
    friend async::Task<std::unique_ptr<Browser>> connect_over_pipe(platform::ChildPipes pipes,
                                                                   int timeout_ms);
    friend void detail::handle_message_for_fuzzing(std::string_view text, detail::FedOver over);
    Browser();
    static async::Task<std::unique_ptr<Browser>> connect(QString endpoint);
    static async::Task<std::unique_ptr<Browser>> connect_pipe(platform::ChildPipes pipes);
    void take_connection(std::shared_ptr<detail::Connection> connection);
    async::Task<void> attach_open_tabs();
    void handle_event(const std::string& method, const Json& params);

    std::shared_ptr<detail::Connection> connection_;
    std::unique_ptr<BrowserContext> context_;
    QString version_;
};

// Connects to the browser whose debugging endpoint is `endpoint` ("http://127.0.0.1:9222"):
// reads /json/version, opens its WebSocket without an Origin header and attaches to the open
// tabs. Fails with devtools::Error, or devtools::TimeoutError after `timeout_ms`.
async::Task<std::unique_ptr<Browser>> connect_over_cdp(QString endpoint,
                                                       int timeout_ms = kDefaultTimeoutMs);

// Connects over the pipes of a browser started with --remote-debugging-pipe (the connection owns
// them from here on): asks for the version, the handshake, and attaches to the open tabs. Fails
// with devtools::Error when the browser closes its end, or devtools::TimeoutError after
// `timeout_ms` (a browser that does not serve the pipe never answers).
async::Task<std::unique_ptr<Browser>> connect_over_pipe(platform::ChildPipes pipes,
                                                        int timeout_ms = kDefaultTimeoutMs);

}  // namespace devtools
