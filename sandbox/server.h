#pragma once

// The local marketplace: an HTTP server on 127.0.0.1 that serves client-side rendered pages with
// the marketplace's markup, plays a scenario (sandbox/scenario.h) and records what was done to it
// (sandbox/record.h). It runs its own threads; every public call is thread-safe and may be made
// while it serves.
//
// Paths no marketplace page uses: GET /__sandbox/record (the record as JSON) and
// POST /__sandbox/control (JSON {"action": ...}); sandbox/README.md describes both.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/record.h"
#include "sandbox/scenario.h"

namespace sandbox {

class Server {
  public:
    explicit Server(Scenario scenario = {});
    ~Server();  // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and returns the port. Throws std::runtime_error
    // when the port cannot be had or the server already runs. Scenario outages and the feed
    // start counting from here.
    std::uint16_t start(std::uint16_t port = 0);
    // Stops listening, ends open (also hanging) responses and joins every thread. Idempotent.
    void stop();

    bool running() const;    // between start() and stop(), outages included
    bool listening() const;  // accepting connections right now (false during an outage)
    std::uint16_t port() const;
    std::string address() const;                     // "http://127.0.0.1:PORT"
    std::string url(const std::string& path) const;  // address() + path

    // Replaces the scenario (questions, accounts, faults); bids, sessions and the record stay.
    void load_scenario(Scenario scenario);
    // Lists a new question at the top of the home page; returns its id.
    std::string add_question(Question question);
    std::vector<Question> questions() const;

    // Faults started while running.
    void add_verification(Verification verification);
    void clear_verifications();
    // Requests under `slow.path_prefix` answer `slow.delay_ms` late from now on, besides the
    // scenario's slow paths (a new scenario keeps them); clear_slow() ends every one added here.
    void add_slow(SlowPath slow);
    void clear_slow();
    // Pages loaded from now on render the renamed class names and name attributes (the
    // scenario's `renamed` fault); an empty list ends the fault.
    void set_renamed(std::vector<Renamed> renamed);
    // The next `visits` visits of the page at `path` meet a refused connection.
    void refuse(RefusedPath refused);
    // Stops the listener now and starts it again on the same port after `duration`.
    void outage(std::chrono::milliseconds duration);
    // A new question every `interval` (from the scenario's feed templates, else built-in ones).
    void start_feed(std::chrono::milliseconds interval);
    void stop_feed();

    Record record() const;
    void clear_record();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox
