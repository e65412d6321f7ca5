/*
 * Serves canned replies on a loopback port from a background thread and counts the requests for
 * each path. Tests fill the route table through route() and read the counts through hits() while
 * the handler runs on server threads, so one mutex guards both maps. The destructor ends pending
 * delays before it stops the server and joins the thread.
 */
#include "fixture_server.h"

#include <httplib.h>

#include <chrono>

namespace devtools_test {

FixtureServer::FixtureServer() : server_(std::make_unique<httplib::Server>()) {
    // Headers and body go out in separate writes: no Nagle delay between them.
    server_->set_tcp_nodelay(true);
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Route found;
        bool known = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++hits_[request.path];
            if (auto it = routes_.find(request.path); it != routes_.end()) {
                // Copied so that the lock is released before the delay; a slow reply would
                // otherwise hold up route(), hits() and other requests.
                found = it->second;
                known = true;
            }
        }
        // A slow answer, cut short when the server stops.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(found.delay_ms);
        while (std::chrono::steady_clock::now() < until && !stopping_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        response.set_header("Cache-Control", "no-store");
        if (!known) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        response.set_content(found.body, found.type);
    });
    // Bound before the thread starts, so url() has its port once the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

FixtureServer::~FixtureServer() {
    // Set first, so handlers in a delay leave it within about 10 ms; otherwise join() would wait
    // the delay out.
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void FixtureServer::route(const std::string& path, const std::string& body, int delay_ms,
                          const std::string& type) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = Route{body, type, delay_ms};
}

int FixtureServer::hits(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

QString FixtureServer::url(const std::string& path) const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_) + QString::fromStdString(path);
}

}  // namespace devtools_test
