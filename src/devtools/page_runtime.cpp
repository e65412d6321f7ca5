// Scripts in the page, its reads, and the selector engine's calls in the client's isolated world.
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <exception>
#include <limits>
#include <utility>

#include "async/retry.h"
#include "devtools/cdp_page.h"
#include "devtools/errors.h"
#include "devtools/message_shape.h"
#include "devtools/page_common.h"
#include "devtools/page_scripts.h"

namespace devtools::detail {

namespace {

// Pauses before a wait for a selector looks at a document that replaced the one it watched.
constexpr int kPollPauses[] = {20, 50, 100, 100, 500};
// How long the page watches for an element before the client asks again: what a cancelled wait
// leaves running in the page ends within this.
constexpr int kWatchSliceMs = 2000;
// Attempts of an engine call whose document is replaced under it.
constexpr int kEngineAttempts = 3;

// Picks the most telling text available: the exception's description, else the thrown value
// itself, else the text of the details, else "Script failed". A thrown 42 gives "42".
std::string exception_text(const Json& details) {
    if (const Json* exception = member(details, "exception")) {
        if (auto description = string_member(*exception, "description")) {
            std::string text = std::move(*description);
            // The description of an Error includes its stack. Cutting at the first frame turns
            // "Error: boom\n    at f (a.js:1:1)" into "Error: boom", and line breaks within the
            // message survive.
            if (auto stack = text.find("\n    at "); stack != std::string::npos) {
                text.erase(stack);
            }
            return text;
        }
        if (const Json* value = member(*exception, "value")) {
            // Strings are taken as they are, since dump() would put quotes around them.
            return value->is_string() ? value->get<std::string>() : value->dump();
        }
    }
    return text_or(details, "text", "Script failed");
}

// "(x) => ...", "async x => ...", "function (...) {...}": called with the argument.
bool looks_like_function(const QString& script) {
    // Compiled once and shared by later calls. The parameter list may hold one level of inner
    // parentheses, so "(a = f(1)) => a" matches, while "(1 + 2)" does not for lack of an arrow,
    // nor "functional()" because of the word boundary.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(async\s+)?(function\b|\((?:[^()]|\([^()]*\))*\)\s*=>|[A-Za-z_$][\w$]*\s*=>))"));
    return pattern.match(script).hasMatch();
}

}  // namespace

// A script that throws still yields a successful protocol reply, with the exception inside it.
// Replies to evaluate and callFunctionOn therefore need this check before their result is used.
void throw_if_exception(const Json& reply) {
    if (auto details = reply.find("exceptionDetails"); details != reply.end()) {
        throw Error(exception_text(*details));
    }
}

// Returns the id of the isolated world in the main frame's current document, creating it and
// loading the selector engine on first need. call_engine removes an id found dead, which makes the
// next call here look again.
async::Task<int> CdpPage::utility_context() {
    for (const auto& [id, context] : contexts_) {
        if (context.frame_id == main_frame_id_ && context.name == kWorldName) {
            co_return id;
        }
    }
    // The world of this document is not known (yet): make one and install the engine.
    Json params = Json::object();
    params["frameId"] = main_frame_id_;
    params["worldName"] = kWorldName;
    // The spelling is the protocol's own; a corrected name would not be recognised.
    params["grantUniveralAccess"] = true;
    const Json created = co_await send("Page.createIsolatedWorld", params);
    const int id =
        static_cast<int>(reply_integer(created, "executionContextId", "Page.createIsolatedWorld"));
    Json install = Json::object();
    install["expression"] = static_cast<const char*>(kSelectorEngineSource);
    install["contextId"] = id;
    // The engine must be in place before the id is handed out, since the functions called there
    // rely on it. If the install throws, the entry below is not written.
    throw_if_exception(co_await send("Runtime.evaluate", install));
    contexts_[id] = Context{main_frame_id_, kWorldName};
    co_return id;
}

// Calls an engine function in the isolated world and starts over, without a pause, when the
// document is replaced during the call. Exceptions thrown by the function are left in the reply
// for make_handle, value_of or throw_if_exception to raise.
async::Task<Json> CdpPage::call_engine(const char* function, Json arguments, bool by_value,
                                       bool await_promise) {
    Json reply;
    std::exception_ptr lost;
    auto calling = async::retry_with_pauses(
        {.pauses_ms = {}, .max_attempts = kEngineAttempts}, [&](int) -> async::Task<bool> {
            check_open();
            const int context = co_await utility_context();
            Json params = Json::object();
            params["functionDeclaration"] = function;
            params["executionContextId"] = context;
            // Copied, not moved, because a further attempt needs the arguments again.
            params["arguments"] = arguments;
            params["returnByValue"] = by_value;
            if (await_promise) {
                params["awaitPromise"] = true;
            }
            try {
                reply = co_await send("Runtime.callFunctionOn", params);
                co_return true;
            } catch (const Error& error) {
                // The document went away under us (navigation): try its successor.
                if (!is_context_lost(error.what())) {
                    throw;
                }
                lost = std::current_exception();
            }
            // Without this, utility_context would return the same dead id on the next attempt.
            contexts_.erase(context);
            co_return false;
        });
    const bool answered = co_await std::move(calling);
    if (!answered) {
        // Each attempt that returns false has stored its error first, so lost is set here. The
        // caller gets the context error of the last attempt.
        std::rethrow_exception(lost);
    }
    co_return reply;
}

// Turns a reply into an element handle, or nullptr if the function returned null or a plain value
// such as a string. find_visible relies on the latter: there a string is the reason why no element
// was returned.
ElementPtr CdpPage::make_handle(const Json& reply) {
    throw_if_exception(reply);
    const Json& result = reply_object(reply, "result", "Runtime.callFunctionOn");
    auto object_id = string_member(result, "objectId");
    if (text_or(result, "subtype") == "null" || !object_id) {
        return nullptr;
    }
    return std::make_shared<CdpElementHandle>(shared_self(), std::move(*object_id));
}

// An empty root searches the document; otherwise root is the remote object id of the element to
// search in.
async::Task<ElementPtr> CdpPage::query_first(std::string root, QString selector) {
    auto self = shared_self();
    Json arguments = call_args({str(selector)});
    if (root.empty()) {
        co_return make_handle(co_await call_engine(kQueryFirst, std::move(arguments), false));
    }
    Json params = Json::object();
    params["functionDeclaration"] = static_cast<const char*>(kQueryFirst);
    // An object id belongs to one document, and the function runs in that object's own world. So
    // this goes out directly, without call_engine's retries: a new document would not know the id.
    params["objectId"] = root;
    params["arguments"] = std::move(arguments);
    co_return make_handle(co_await send("Runtime.callFunctionOn", params));
}

// The engine's result array stays in the page and comes back as one object id. Its properties are
// then listed to get an id per element, and the array is released.
async::Task<std::vector<ElementPtr>> CdpPage::query_all(std::string root, QString selector) {
    auto self = shared_self();
    Json reply;
    Json arguments = call_args({str(selector)});
    if (root.empty()) {
        reply = co_await call_engine(kQueryAll, std::move(arguments), false);
    } else {
        Json params = Json::object();
        params["functionDeclaration"] = static_cast<const char*>(kQueryAll);
        params["objectId"] = root;
        params["arguments"] = std::move(arguments);
        reply = co_await send("Runtime.callFunctionOn", params);
    }
    throw_if_exception(reply);
    const std::string array_id =
        reply_string(reply_object(reply, "result", "Runtime.callFunctionOn"), "objectId",
                     "Runtime.callFunctionOn");
    Json params = Json::object();
    params["objectId"] = array_id;
    params["ownProperties"] = true;
    const Json properties = co_await send("Runtime.getProperties", params);
    // Only after the properties have been read, which needs the array. The elements keep their own
    // object ids and outlive it.
    release(array_id);
    std::vector<std::pair<long, std::string>> indexed;
    for (const Json& property : reply_array(properties, "result", "Runtime.getProperties")) {
        const std::string name = text_or(property, "name");
        // Array indices only; a longer run of digits is no index of ours.
        if (name.empty() || name.size() > 9 ||
            !std::all_of(name.begin(), name.end(),
                         [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        if (const Json* value = member(property, "value")) {
            if (auto id = string_member(*value, "objectId")) {
                // At most nine digits got this far, so the value is 999999999 or less and fits a
                // 32-bit long.
                indexed.emplace_back(std::stol(name), std::move(*id));
            }
        }
    }
    // Restores the array's order by number; as text, "10" would come before "2".
    std::sort(indexed.begin(), indexed.end());
    std::vector<ElementPtr> handles;
    handles.reserve(indexed.size());
    for (auto& [index, id] : indexed) {
        handles.push_back(std::make_shared<CdpElementHandle>(self, std::move(id)));
    }
    co_return handles;
}

async::Task<ElementPtr> CdpPage::query_selector(QString selector) {
    auto self = shared_from_this();
    // The empty root stands for the whole document.
    co_return co_await query_first(std::string(), selector);
}

async::Task<std::vector<ElementPtr>> CdpPage::query_selector_all(QString selector) {
    auto self = shared_from_this();
    co_return co_await query_all(std::string(), selector);
}

// Waits until the selector gives a visible element. Each unsuccessful look overwrites *problem, so
// whoever shares it can read the latest reason while the wait is still running. There is no
// attempt limit here; the wait ends with an element, an error or its cancellation.
async::Task<ElementPtr> CdpPage::find_visible(QString selector, std::shared_ptr<QString> problem) {
    const Json look = call_args({str(selector)});
    const Json watch = call_args({str(selector), kWatchSliceMs});
    ElementPtr found;
    // Each attempt watches one document: a look at once, then the page's own watch, asked again
    // whenever a slice of it ends. Only a document replaced under the watch ends the attempt, and
    // the back-off pauses before the next one (its successor may not be there yet).
    auto polling =
        async::retry_with_pauses({.pauses_ms = kPollPauses}, [&](int) -> async::Task<bool> {
            bool navigating = false;
            // call_engine already retries a lost document by itself. The lost-context error
            // arrives here only when its attempts are used up, and then the pauses come into play.
            try {
                Json reply = co_await call_engine(kFirstIfVisible, look, false);
                // Leaves the loop only with an element or by an exception. A slice that ends
                // without one yields a null handle, so the reason is stored and the watch asked
                // again.
                while (!(found = make_handle(reply))) {
                    const Json* result = member(reply, "result");
                    *problem =
                        result ? QString::fromStdString(text_or(*result, "value")) : QString();
                    // The watch returns a promise, so the reply arrives when it settles, not at
                    // once; hence the last argument.
                    reply = co_await call_engine(kWaitForVisible, watch, false, true);
                }
            } catch (const Error& error) {
                if (!is_context_lost(error.what())) {
                    throw;
                }
                navigating = true;
            }
            if (navigating) {
                *problem = QStringLiteral("the page was navigating");
            }
            co_return found != nullptr;
        });
    co_await std::move(polling);
    co_return found;
}

// Converts an evaluation reply to Json, throwing if the script threw. JavaScript null and
// undefined both come out as a null Json.
Json CdpPage::value_of(const Json& reply) {
    throw_if_exception(reply);
    const Json* result = member(reply, "result");
    if (!result) {
        return Json();
    }
    if (const Json* value = member(*result, "value")) {
        return *value;
    }
    // Values that JSON cannot express arrive as text, for instance "NaN" or "-0", and are mapped
    // back to the matching double.
    if (auto special = string_member(*result, "unserializableValue")) {
        const std::string text = std::move(*special);
        if (text == "NaN") {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (text == "Infinity") {
            return std::numeric_limits<double>::infinity();
        }
        if (text == "-Infinity") {
            return -std::numeric_limits<double>::infinity();
        }
        if (text == "-0") {
            return -0.0;
        }
        if (!text.empty() && text.back() == 'n') {  // BigInt
            // Kept as a string of digits, "123n" giving "123", because a BigInt may exceed what a
            // Json number holds exactly.
            return text.substr(0, text.size() - 1);
        }
        return text;
    }
    return Json();  // undefined, functions, symbols
}

// Runs a script in the page's own world, not the isolated one, so it sees the page's globals. A
// function is wrapped into a call: "x => x + 1" with the argument 2 is sent as "(x => x + 1)(2)".
async::Task<Json> CdpPage::evaluate(QString script, std::optional<Json> arg) {
    auto self = shared_from_this();
    check_open();
    Json params = Json::object();
    if (looks_like_function(script)) {
        std::string call = "(";
        call.append(str(script)).append(")(");
        // Without an argument the call is "()" and the parameter is undefined. A script that is no
        // function is sent as written, and arg is then ignored.
        if (arg) {
            call.append(arg->dump());
        }
        params["expression"] = call.append(")");
    } else {
        params["expression"] = str(script);
    }
    params["returnByValue"] = true;
    // A script that returns a promise gives its settled value; a rejection is reported like a
    // thrown exception.
    params["awaitPromise"] = true;
    co_return value_of(co_await send("Runtime.evaluate", params));
}

async::Task<QString> CdpPage::title() {
    auto self = shared_from_this();
    Json params = Json::object();
    params["expression"] = "document.title";
    params["returnByValue"] = true;
    // Going through value_of means a failing read throws an Error and does not pass for an empty
    // title.
    co_return qstr(value_of(co_await send("Runtime.evaluate", params)));
}

async::Task<QString> CdpPage::content() {
    auto self = shared_from_this();
    Json params = Json::object();
    params["expression"] = static_cast<const char*>(kContent);
    params["returnByValue"] = true;
    co_return qstr(value_of(co_await send("Runtime.evaluate", params)));
}

async::Task<void> CdpPage::bring_to_front() {
    auto self = shared_from_this();
    co_await send("Page.bringToFront");
}

}  // namespace devtools::detail
