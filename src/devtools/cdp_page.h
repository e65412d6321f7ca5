#pragma once

#include <QString>
#include <QTimer>
#include "async/task.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "async/pending.h"
#include "devtools/keyboard.h"
#include "devtools/page.h"
#include "devtools/page_base.h"
#include "devtools/waiting.h"

namespace devtools::detail {

class Connection;

// A page target attached over a flattened session of the browser connection. Its work is spread
// over files of one purpose each:
//   page_events.cpp      the session's events and the frame, load and network state they keep
//   page_navigation.cpp  goto, reload, back, the waits for a load state and an address
//   page_runtime.cpp     scripts, reads and the selector engine's calls
//   page_input.cpp       keys and the mouse
//   element_handle.cpp   the element handles
// Time-outs are PageBase's; the lifetime rule of captured `this` is stated in page_base.h.
class CdpPage final : public PageBase {
  public:
    CdpPage(std::shared_ptr<Connection> connection, std::string target_id, std::string session_id);
    ~CdpPage() override;

    // Enables the domains this client listens to and reads the current document's state.
    async::Task<void> initialize();
    void handle_event(const std::string& method, const Json& params);
    const std::string& target_id() const { return target_id_; }
    const std::string& session_id() const { return session_id_; }
    bool is_closed() const { return closed_; }

    async::Task<ElementPtr> query_selector(QString selector) override;
    async::Task<std::vector<ElementPtr>> query_selector_all(QString selector) override;
    async::Task<QString> title() override;
    async::Task<QString> content() override;
    QString url() const override { return url_; }
    async::Task<Json> evaluate(QString script, std::optional<Json> arg) override;
    async::Task<void> press(QString chord) override;
    async::Task<void> bring_to_front() override;

    // ---- Used by the element handles ----
    std::shared_ptr<CdpPage> shared_self() {
        return std::static_pointer_cast<CdpPage>(shared_from_this());
    }
    async::Pending<Json> send(std::string_view method, const Json& params = Json::object());
    void release(const std::string& object_id);
    void check_open() const;
    // The value of a Runtime.evaluate / callFunctionOn reply; a thrown exception becomes Error.
    static Json value_of(const Json& reply);
    // First / all matches under `root` (a remote object id; empty: the document).
    async::Task<ElementPtr> query_first(std::string root, QString selector);
    async::Task<std::vector<ElementPtr>> query_all(std::string root, QString selector);
    async::Task<void> press_chord(QString chord);
    async::Task<void> key_down(keys::KeyDefinition key);
    async::Task<void> key_up(keys::KeyDefinition key);
    async::Task<void> insert_text(QString text);
    async::Task<void> click_at(double x, double y);

  protected:
    async::Task<void> navigate(QString url, WaitUntil wait_until) override;
    async::Task<void> reload_document(WaitUntil wait_until) override;
    async::Task<bool> step_back(WaitUntil wait_until) override;
    async::Task<void> reach_state(WaitUntil state) override;
    async::Task<void> reach_url(UrlPredicate predicate, WaitUntil wait_until) override;
    async::Task<ElementPtr> find_visible(QString selector,
                                         std::shared_ptr<QString> problem) override;

  private:
    struct Context {
        std::string frame_id;
        std::string name;
    };
    struct Request {
        std::string frame_id;
        std::string loader_id;
    };

    // wait_until() on this page's changes; a page that closed meanwhile fails the wait.
    async::Task<void> wait_while_open(std::function<bool()> ready);
    // Waits for the navigation that was started when the counters stood at `before`.
    async::Task<void> wait_history_commit(std::uint64_t before_navigations,
                                          std::uint64_t before_failures, WaitUntil wait_until);
    bool reached(WaitUntil state) const;
    // The state of the current document, as a navigation waits for it.
    async::Task<void> reach_document_state(WaitUntil state);
    // Network idle for a document that reached it before: no request in flight for the quiet
    // period, counted from the call. A request the caller's last click sent is waited for.
    async::Task<void> reach_quiet_network();

    // Runs a function of the selector engine in the main frame's isolated world; with
    // `await_promise`, the reply carries what the promise it returns settles with.
    async::Task<Json> call_engine(const char* function, Json arguments, bool by_value,
                                  bool await_promise = false);
    async::Task<int> utility_context();
    ElementPtr make_handle(const Json& remote_object);

    void apply_frame_tree(const Json& tree);
    void commit_main_document(const Json& frame, bool restored_from_cache);
    void apply_lifecycle(const std::string& name);
    // The events of each domain (handle_event picks by the method's domain); true when waiters
    // should look again.
    bool page_event(const std::string& method, const Json& params);
    bool network_event(const std::string& method, const Json& params);
    bool runtime_event(const std::string& method, const Json& params);
    bool target_event(const std::string& method, const Json& params);
    void request_started(const Json& params);
    void request_finished(const std::string& request_id);
    void drop_requests(const std::string& frame_id, const std::string& keep_loader);
    void restart_idle_timer();
    void network_went_quiet();
    void mark_closed(const std::string& reason);

    std::shared_ptr<Connection> connection_;
    std::string target_id_;
    std::string session_id_;
    bool closed_ = false;
    std::string close_reason_;

    // Main frame and its current document.
    std::string main_frame_id_;
    std::string loader_id_;
    QString url_;
    bool dom_content_loaded_ = false;
    bool loaded_ = false;
    bool network_idle_ = false;
    bool committed_ = false;
    QString unreachable_url_;
    std::map<std::string, std::string> frame_parents_;  // child frame -> parent frame
    std::map<std::string, std::vector<std::string>> early_lifecycle_;  // by loader id

    // Navigation bookkeeping, read by the waits.
    std::uint64_t navigations_ = 0;  // commits of a new document or within the document
    std::uint64_t documents_ = 0;    // commits of a new document
    std::uint64_t same_document_ = 0;
    bool last_was_same_document_ = false;
    std::deque<std::string> committed_loaders_;
    std::uint64_t document_failures_ = 0;
    std::string last_failure_text_;
    std::map<std::string, std::string> failed_loaders_;  // document request id -> error text

    std::unordered_map<std::string, Request> inflight_;
    std::unique_ptr<QTimer, void (*)(QTimer*)> idle_timer_;
    // When the last request in flight ended; notified on every start and end of a request.
    std::chrono::steady_clock::time_point quiet_since_ = std::chrono::steady_clock::now();
    ChangeSignal requests_changed_;

    std::map<int, Context> contexts_;
    int modifiers_ = 0;
    ChangeSignal changed_;
};

class CdpElementHandle final : public ElementBase {
  public:
    CdpElementHandle(std::shared_ptr<CdpPage> page, std::string object_id);
    ~CdpElementHandle() override;

    async::Task<QString> inner_text() override;
    async::Task<std::optional<QString>> text_content() override;
    async::Task<std::optional<QString>> get_attribute(QString name) override;
    async::Task<QString> input_value() override;
    async::Task<bool> is_visible() override;
    async::Task<bool> is_enabled() override;
    async::Task<ElementPtr> query_selector(QString selector) override;
    async::Task<std::vector<ElementPtr>> query_selector_all(QString selector) override;
    async::Task<void> focus() override;
    async::Task<void> type(QString text, int delay_ms) override;
    async::Task<void> press(QString chord) override;
    async::Task<Json> evaluate(QString function, std::optional<Json> arg) override;

  protected:
    async::Task<void> click_when_ready(bool force, std::shared_ptr<QString> problem) override;
    async::Task<void> fill_when_ready(QString value, std::shared_ptr<QString> problem) override;

  private:
    // Calls `function` with the element as `this`; returns its value.
    async::Task<Json> call(const char* function, Json arguments = Json::array(),
                           bool await_promise = false);
    // Why the element cannot take the click yet; empty once it was clicked.
    async::Task<QString> try_click(bool force);

    std::shared_ptr<CdpPage> page_;
    std::string object_id_;
};

}  // namespace devtools::detail
