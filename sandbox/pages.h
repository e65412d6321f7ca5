#pragma once

// The HTML the server sends. Marketplace pages are shells that the page script renders from the
// server's JSON (as on the real, client-side rendered site); the interstitial is plain markup.

#include <string>
#include <string_view>

namespace sandbox::pages {

// kind: the page script's view ("home", "sign-in", "dashboard", "question", "bid", "field",
// "member", "not-found").
std::string shell(std::string_view kind);

// The security-verification interstitial. ray identifies the episode to the status poll; host is
// shown as the site's name. style "title" puts the phrase in the title, "body" only in the body.
std::string interstitial(int ray, std::string_view host, std::string_view style);

// The test-only selector check page (/__sandbox/check); account_json is what it signs in with.
std::string check_page(std::string_view account_json);

}  // namespace sandbox::pages
