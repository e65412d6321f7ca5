#pragma once

// The page scripts, styles and icons, compiled in from sandbox/web/ (see embed_assets.cmake).

#include <span>
#include <string_view>

namespace sandbox {

struct Asset {
    std::string_view url_path;  // e.g. "/static/app.js"
    std::string_view content_type;
    std::string_view body;
};

std::span<const Asset> assets();

}  // namespace sandbox
