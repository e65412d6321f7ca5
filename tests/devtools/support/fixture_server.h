#pragma once

#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace devtools_test {

// Serves the pages of a test on 127.0.0.1 from its own thread. Routes can be added at any time.
class FixtureServer {
  public:
    FixtureServer();
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    // Serves `body` at `path` (no query), after `delay_ms`, never cached.
    void route(const std::string& path, const std::string& body, int delay_ms = 0,
               const std::string& type = "text/html; charset=utf-8");
    // How many requests `path` has had.
    int hits(const std::string& path) const;

    int port() const { return port_; }
    // "http://127.0.0.1:{port}{path}"
    QString url(const std::string& path) const;

  private:
    struct Route {
        std::string body;
        std::string type;
        int delay_ms = 0;
    };

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> hits_;
};

}  // namespace devtools_test
