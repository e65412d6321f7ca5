#pragma once

// The route table: method and path pattern -> handler, tried in order, first match answers.
//
// A pattern is matched against the whole path: literal characters match themselves, "{name}"
// takes a run of characters up to the next "/" (possibly none) as the parameter `name`, a final
// "{name*}" takes the rest of the path (possibly nothing, slashes included) as `name`, and a final
// "*" accepts any rest. Handlers see the path's parameters in `areas::Params`.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/areas/areas.h"

namespace sandbox {

struct Route {
    enum class Method { Get, Post };  // Get also answers HEAD
    Method method;
    std::string pattern;
    std::function<areas::Reply(areas::Context&, const httplib::Request&, const areas::Params&)>
        handler;
};

// The parameters `pattern` names in `path`, or nullopt when it does not match.
std::optional<areas::Params> match_path(const std::string& pattern, const std::string& path);

// Every route of the marketplace and the test-only paths.
const std::vector<Route>& route_table();

// The reply of the first route that matches, or a JSON 404 "Not found".
areas::Reply route(areas::Context& ctx, const httplib::Request& req);

}  // namespace sandbox
