// The element handles: reads, scripts and the actions on one element of the page.
#include <optional>
#include <string>
#include <utility>

#include "async/pacing.h"
#include "async/retry.h"
#include "devtools/cdp_page.h"
#include "devtools/errors.h"
#include "devtools/message_shape.h"
#include "devtools/page_common.h"
#include "devtools/page_scripts.h"

namespace devtools::detail {

namespace {

// Pauses between the attempts of a click or a fill.
constexpr int kActionPauses[] = {0, 20, 100, 100, 500};

// A failure of DOM.scrollIntoViewIfNeeded / getContentQuads: final when the node is gone,
// otherwise the element has no layout box (yet) and the click is retried.
QString layout_problem(const Error& error) {
    const std::string message = error.what();
    // An error reply arrives here as text only, so the final cases are told apart by their
    // wording. They leave as an exception, while the retryable case is returned as a reason.
    if (message.find("detached") != std::string::npos ||
        message.find("Could not find node") != std::string::npos ||
        message.find("Could not find object") != std::string::npos) {
        throw Error("Element is not attached to the DOM");
    }
    return QStringLiteral("element is not visible");
}

// The answer of a yes-or-no check; anything else is a reply of the wrong shape.
bool boolean(const Json& value, const char* otherwise) {
    if (!value.is_boolean()) {
        throw malformed_reply("Runtime.callFunctionOn", otherwise);
    }
    return value.get<bool>();
}

}  // namespace

CdpElementHandle::CdpElementHandle(std::shared_ptr<CdpPage> page, std::string object_id)
    : page_(std::move(page)), object_id_(std::move(object_id)) {}

// The handle owns the remote object and gives it back here; its shared page_ keeps the page alive
// until then.
CdpElementHandle::~CdpElementHandle() {
    page_->release(object_id_);
}

// Runs the function in the browser with the element as its "this". It does not keep the handle
// alive itself, so a caller has to hold a reference until the task ends.
async::Task<Json> CdpElementHandle::call(const char* function, Json arguments, bool await_promise) {
    page_->check_open();
    Json params = Json::object();
    params["functionDeclaration"] = function;
    params["objectId"] = object_id_;
    params["arguments"] = std::move(arguments);
    // The result comes back as plain JSON, not as another remote object that would need releasing.
    params["returnByValue"] = true;
    if (await_promise) {
        params["awaitPromise"] = true;
    }
    co_return CdpPage::value_of(co_await page_->send("Runtime.callFunctionOn", params));
}

async::Task<QString> CdpElementHandle::inner_text() {
    // The coroutine keeps its own reference. Without it, a caller dropping the last pointer during
    // the await would destroy the handle, and the destructor would release the object still in
    // use. The other public operations do the same.
    auto self = shared_from_this();
    co_return qstr(co_await call(kInnerText));
}

async::Task<std::optional<QString>> CdpElementHandle::text_content() {
    auto self = shared_from_this();
    const Json value = co_await call(kTextContent);
    // An empty string is a real answer and is returned as such; null or any other type gives
    // nullopt.
    if (!value.is_string()) {
        co_return std::nullopt;
    }
    co_return qstr(value);
}

async::Task<std::optional<QString>> CdpElementHandle::get_attribute(QString name) {
    auto self = shared_from_this();
    Json arguments = call_args({str(name)});
    const Json value = co_await call(kGetAttribute, std::move(arguments));
    if (!value.is_string()) {
        co_return std::nullopt;
    }
    co_return qstr(value);
}

async::Task<QString> CdpElementHandle::input_value() {
    auto self = shared_from_this();
    co_return qstr(co_await call(kInputValue));
}

async::Task<bool> CdpElementHandle::is_visible() {
    auto self = shared_from_this();
    // A reply of another type throws instead of passing for "not visible".
    co_return boolean(co_await call(kIsVisible), "a visibility that is not true or false");
}

async::Task<bool> CdpElementHandle::is_enabled() {
    auto self = shared_from_this();
    co_return boolean(co_await call(kIsEnabled), "a state that is not true or false");
}

async::Task<ElementPtr> CdpElementHandle::query_selector(QString selector) {
    auto self = shared_from_this();
    co_return co_await page_->query_first(object_id_, selector);
}

async::Task<std::vector<ElementPtr>> CdpElementHandle::query_selector_all(QString selector) {
    auto self = shared_from_this();
    co_return co_await page_->query_all(object_id_, selector);
}

async::Task<void> CdpElementHandle::focus() {
    auto self = shared_from_this();
    co_await call(kFocus);
}

// The function gets the element both as "this" and as its first argument. For arg 2 the list is
// [{"objectId":...},{"value":2}].
async::Task<Json> CdpElementHandle::evaluate(QString function, std::optional<Json> arg) {
    auto self = shared_from_this();
    page_->check_open();
    Json arguments = Json::array();
    Json element = Json::object();
    element["objectId"] = object_id_;
    arguments.push_back(element);
    // Without arg the second parameter is undefined in the script, while an arg holding JSON null
    // is sent as null.
    if (arg) {
        Json value = Json::object();
        value["value"] = *arg;
        arguments.push_back(value);
    }
    Json params = Json::object();
    params["functionDeclaration"] = str(function);
    params["objectId"] = object_id_;
    params["arguments"] = arguments;
    params["returnByValue"] = true;
    params["awaitPromise"] = true;
    co_return CdpPage::value_of(co_await page_->send("Runtime.callFunctionOn", params));
}

// Makes one attempt and has three outcomes: an empty string after the click, a reason when a later
// attempt may succeed, an exception when the attempt cannot go on. With force the two script
// checks are skipped, but the element still needs a box to aim at.
async::Task<QString> CdpElementHandle::try_click(bool force) {
    if (!force) {
        const Json problem = co_await call(kCheckClickable, Json::array(), true);
        if (problem.is_string() && !problem.get<std::string>().empty()) {
            if (problem.get<std::string>() == "element is not attached to the DOM") {
                throw Error("Element is not attached to the DOM");  // it will not come back
            }
            co_return qstr(problem);
        }
    }
    Json target = Json::object();
    target["objectId"] = object_id_;
    // Both commands go out before either reply is awaited, which saves a round trip. The order
    // matters: the corners have to be measured after the scrolling.
    auto scrolled = page_->send("DOM.scrollIntoViewIfNeeded", target);
    auto quads = page_->send("DOM.getContentQuads", target);
    QString problem;
    try {
        co_await scrolled;
    } catch (const Error& error) {
        // A retryable failure is only noted here, so the second reply is still awaited before the
        // attempt ends.
        problem = layout_problem(error);
    }
    Json quad_reply;
    try {
        quad_reply = co_await quads;
    } catch (const Error& error) {
        problem = layout_problem(error);
    }
    if (!problem.isEmpty()) {
        co_return problem;
    }
    const Json* list = member(quad_reply, "quads");
    // A quad is eight numbers, x and y for each of four corners. An empty list means that nothing
    // is laid out to click.
    if (!list || !list->is_array() || list->empty() || !(*list)[0].is_array() ||
        (*list)[0].size() < 8) {
        co_return QStringLiteral("element is not visible");
    }
    // Content broken over several lines can have several quads; the click aims at the first.
    const Json& quad = (*list)[0];
    double x = 0;
    double y = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!quad[2 * i].is_number() || !quad[2 * i + 1].is_number()) {
            throw malformed_reply("DOM.getContentQuads", "a corner that is not a number");
        }
        // The average of the corners is the centre. For (10,20), (110,20), (110,60), (10,60), x is
        // 2.5 + 27.5 + 27.5 + 2.5 = 60 and y is 5 + 5 + 15 + 15 = 40.
        x += quad[2 * i].get<double>() / 4;
        y += quad[2 * i + 1].get<double>() / 4;
    }
    if (!force) {
        Json point = call_args({x, y});
        // This check needs the final coordinates, so it can only follow the scrolling and
        // measuring; a non-empty string is the reason not to click.
        const Json hit = co_await call(kHitTarget, std::move(point));
        if (hit.is_string() && !hit.get<std::string>().empty()) {
            co_return qstr(hit);
        }
    }
    co_await page_->click_at(x, y);
    co_return QString();
}

async::Task<void> CdpElementHandle::click_when_ready(bool force, std::shared_ptr<QString> problem) {
    // The lambda refers to locals of this coroutine, so the retry has to be awaited before the
    // frame ends, as happens below. The latest reason goes through the shared pointer, where the
    // caller can read it even if this task never finishes.
    auto clicking =
        async::retry_with_pauses({.pauses_ms = kActionPauses}, [&](int) -> async::Task<bool> {
            const QString reason = co_await try_click(force);
            if (reason.isEmpty()) {
                co_return true;
            }
            *problem = reason;
            co_return false;
        });
    co_await std::move(clicking);
}

async::Task<void> CdpElementHandle::fill_when_ready(QString value,
                                                    std::shared_ptr<QString> problem) {
    // Built once for all attempts; call() takes its arguments by value, so each attempt passes a
    // fresh copy.
    const Json arguments = call_args({str(value)});
    bool done = false;
    auto preparing =
        async::retry_with_pauses({.pauses_ms = kActionPauses}, [&](int) -> async::Task<bool> {
            const Json state = co_await call(kPrepareFill, arguments);
            // The script's status steers the loop: "error" is final, "done" means no input is left
            // to send, "insert" leaves the text to the code below. Anything else, a missing status
            // included, stores the message and tries again.
            const std::string status = text_or(state, "status");
            const std::string message = text_or(state, "message");
            if (status == "error") {
                throw Error(message);
            }
            done = status == "done";
            if (done || status == "insert") {
                co_return true;
            }
            *problem = QString::fromStdString(message);
            co_return false;
        });
    co_await std::move(preparing);
    if (done) {
        co_return;
    }
    // The field's whole content is selected: replace it in one step, or delete it.
    if (value.isEmpty()) {
        // Inserting an empty text would not express a deletion, so the selection is removed with a
        // key press.
        co_await page_->press_chord(QStringLiteral("Delete"));
    } else {
        co_await page_->insert_text(value);
    }
}

async::Task<void> CdpElementHandle::type(QString text, int delay_ms) {
    auto self = shared_from_this();
    co_await focus();
    // Split by code point, not by QChar: "a" followed by an emoji is three QChars but two steps,
    // and the surrogate pair stays together.
    const QVector<uint> code_points = text.toUcs4();
    for (uint code_point : code_points) {
        const QString character = QString::fromUcs4(&code_point, 1);
        std::optional<keys::KeyDefinition> key;
        // key_for_char() takes a single QChar, so a character made of a surrogate pair goes
        // straight to text insertion.
        if (character.size() == 1) {
            key = keys::key_for_char(character.at(0));
        }
        if (key) {
            co_await page_->key_down(*key);
            // The delay is the time the key is held down, in milliseconds, while sleep() takes
            // seconds: 50 becomes 0.05. No further pause follows the release.
            if (delay_ms > 0) {
                // Through the pacing seam, so tests and benchmarks can shorten it.
                co_await async::pacing().sleep(delay_ms / 1000.0);
            }
            co_await page_->key_up(*key);
        } else {
            // Outside the layout: no key produces it, so it is inserted as text.
            if (delay_ms > 0) {
                co_await async::pacing().sleep(delay_ms / 1000.0);
            }
            co_await page_->insert_text(character);
        }
    }
}

async::Task<void> CdpElementHandle::press(QString chord) {
    auto self = shared_from_this();
    // Key events go to the page, not to an element, so the focus decides where the chord lands.
    co_await focus();
    co_await page_->press_chord(chord);
}

}  // namespace devtools::detail
