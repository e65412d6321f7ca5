#pragma once

// A small HTTP client for the sandbox tests: one signed-in or anonymous visitor that sends the
// same requests the page scripts send.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "sandbox/server.h"

namespace sandbox::testing {

class Visitor {
  public:
    explicit Visitor(const Server& server, int read_timeout_ms = 5000)
        : client_("127.0.0.1", server.port()) {
        client_.set_connection_timeout(2, 0);
        client_.set_read_timeout(read_timeout_ms / 1000, (read_timeout_ms % 1000) * 1000);
        client_.set_keep_alive(false);
    }

    // Signs in through the form's endpoint; returns the HTTP status (0 when no answer).
    int sign_in(const std::string& username, const std::string& password) {
        const auto res = post("/api/session", {{"username", username}, {"password", password}});
        if (!res) {
            return 0;
        }
        const std::string set_cookie = res->get_header_value("Set-Cookie");
        if (!set_cookie.empty()) {
            cookie_ = set_cookie.substr(0, set_cookie.find(';'));
        }
        return res->status;
    }

    httplib::Result get(const std::string& path) { return client_.Get(path.c_str(), headers()); }

    httplib::Result post(const std::string& path, const nlohmann::json& body) {
        return client_.Post(path.c_str(), headers(), body.dump(), "application/json");
    }

    // The JSON body of a GET, or null when there was no answer or no JSON.
    nlohmann::json get_json(const std::string& path) {
        const auto res = get(path);
        if (!res) {
            return nullptr;
        }
        return nlohmann::json::parse(res->body, nullptr, false);
    }

    const std::string& cookie() const { return cookie_; }
    void set_cookie(const std::string& cookie) { cookie_ = cookie; }

  private:
    httplib::Headers headers() const {
        httplib::Headers h;
        if (!cookie_.empty()) {
            h.emplace("Cookie", cookie_);
        }
        return h;
    }

    httplib::Client client_;
    std::string cookie_;
};

}  // namespace sandbox::testing
