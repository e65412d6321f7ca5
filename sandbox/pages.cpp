/*
 * Builds the server's HTML by joining strings, with no state between calls. A shell carries
 * nothing but its kind, in the data-page attribute, and leaves the drawing to the script it loads.
 * The interstitial and the check page likewise hand their values to scripts through data
 * attributes on the html element. Text arguments written into the markup pass through escape
 * first; style is only compared, never written.
 */
#include "sandbox/pages.h"

namespace sandbox::pages {

namespace {

// Page text goes into markup; escape the few characters that matter there.
std::string escape(std::string_view text) {
    std::string out;
    // Enough for text without special characters; escaped text grows beyond it.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            // Input is read once and output never rescanned, so the ampersands of the entities are
            // not escaped again: a<b & c becomes a&lt;b &amp; c.
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            // Needed for values inside double-quoted attributes. Single quotes pass unchanged, so
            // markup here must not put escaped text in single-quoted attributes.
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string shell(std::string_view kind) {
    std::string html =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Quillory</title>\n"
        "<link rel=\"stylesheet\" href=\"/static/app.css\">\n"
        "<script src=\"/static/app.js\" defer></script>\n"
        "</head>\n"
        "<body>\n"
        "<div id=\"root\" data-page=\"";
    html += escape(kind);
    html +=
        "\"></div>\n"
        "<noscript>Quillory needs JavaScript to show this page.</noscript>\n"
        "</body>\n"
        "</html>\n";
    return html;
}

std::string interstitial(int ray, std::string_view host, std::string_view style) {
    // Every style other than "body", an unknown or empty one included, gets the title form.
    const bool in_title = style != "body";
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\" data-ray=\"" + std::to_string(ray) +
                       "\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    // In the body form the title is the same as on an ordinary page, so only the body tells the
    // two apart.
    html += in_title ? "Just a moment..." : "Quillory";
    html +=
        "</title>\n"
        "<link rel=\"stylesheet\" href=\"/cdn-cgi/challenge-platform/challenge.css\">\n"
        "<script src=\"/cdn-cgi/challenge-platform/orchestrate.js\" defer></script>\n"
        "</head>\n<body>\n<main class=\"challenge\">\n<h1>";
    html += escape(host);
    html += "</h1>\n";
    if (in_title) {
        html +=
            "<h2>Performing security verification</h2>\n"
            "<p>This website uses a security service to protect against malicious bots. This "
            "page is displayed while the website verifies you are not a bot.</p>\n";
    } else {
        html += "<h2>Verify you are human by completing the action below.</h2>\n";
    }
    html +=
        "<div class=\"challenge-spinner\"></div>\n"
        "<noscript>Enable JavaScript and cookies to continue.</noscript>\n"
        "</main>\n</body>\n</html>\n";
    return html;
}

std::string check_page(std::string_view account_json) {
    // The JSON is full of double quotes, which would end the attribute early: {"a":1} is written
    // as {&quot;a&quot;:1}. The browser turns the entities back when it parses the page, so a
    // script reading the attribute gets the original JSON.
    return "<!DOCTYPE html>\n<html lang=\"en\" data-account=\"" + escape(account_json) +
           "\">\n<head>\n<meta charset=\"utf-8\">\n<title>Sandbox selector check</title>\n"
           "<script src=\"/__sandbox/check.js\" defer></script>\n</head>\n<body>\n"
           "<pre id=\"results\"></pre>\n</body>\n</html>\n";
}

}  // namespace sandbox::pages
