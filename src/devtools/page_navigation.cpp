// Navigation: goto, reload, back, and the waits for an address or a load state. Each waits on
// the counters and states page_events.cpp keeps; the time-outs are PageBase's.
#include <algorithm>
#include <cstdint>
#include <string>

#include "devtools/cdp_page.h"
#include "devtools/errors.h"
#include "devtools/message_shape.h"
#include "devtools/page_common.h"

namespace devtools::detail {

// Starts a navigation and follows it by the loader id in the reply: first until that loader
// commits or fails, then until the document reaches the wanted load state. Failures are thrown as
// the network error text followed by " at " and the address.
async::Task<void> CdpPage::navigate(QString url, WaitUntil wait_until) {
    check_open();
    // Taken before the command is sent, because the same-document event may be handled before the
    // reply is.
    const std::uint64_t same_document_before = same_document_;
    Json params = Json::object();
    params["url"] = str(url);
    if (!main_frame_id_.empty()) {
        params["frameId"] = main_frame_id_;
    }
    const Json reply = co_await send("Page.navigate", params);
    // A navigation that fails at once is answered with a normal reply holding errorText, so send
    // does not throw for it. An empty errorText counts as success.
    if (auto error = reply.find("errorText");
        error != reply.end() && error->is_string() && !error->get<std::string>().empty()) {
        throw Error(error->get<std::string>() + " at " + str(url));
    }
    const std::string loader = text_or(reply, "loaderId");
    // No loader id means no new document, as when only the fragment of the address changes. If the
    // counter has already moved while the reply was awaited, there is nothing left to wait for.
    if (loader.empty()) {
        // Same-document navigation: no new document, its load states stand.
        if (same_document_ == same_document_before) {
            auto within = wait_while_open(
                [this, same_document_before] { return same_document_ != same_document_before; });
            co_await std::move(within);
        }
        co_return;
    }
    // Looks in the recorded loaders, not at the current one, so a commit that happened before this
    // wait began still counts, even if another document has replaced it since. The references stay
    // valid because loader and url live in this coroutine's frame until the wait is over.
    auto committed = wait_while_open([this, &loader, &url] {
        if (std::find(committed_loaders_.begin(), committed_loaders_.end(), loader) !=
            committed_loaders_.end()) {
            return true;
        }
        if (auto failed = failed_loaders_.find(loader); failed != failed_loaders_.end()) {
            throw Error(failed->second + " at " + str(url));
        }
        return false;
    });
    co_await std::move(committed);
    // A failed load can still commit, as an error page with unreachable_url_ set. The loader
    // comparison makes sure the error page belongs to this navigation and not to a later one.
    if (!unreachable_url_.isEmpty() && loader == loader_id_) {
        auto failed = failed_loaders_.find(loader);
        throw Error((failed != failed_loaders_.end() ? failed->second : "net::ERR_FAILED") +
                    " at " + str(url));
    }
    co_await reach_document_state(wait_until);
}

async::Task<void> CdpPage::reload_document(WaitUntil wait_until) {
    check_open();
    // Both counters are read before the command, so a commit or failure handled ahead of the reply
    // is still noticed. The reply is not used to identify the new document; any document counted
    // after this point ends the wait.
    const std::uint64_t documents_before = documents_;
    const std::uint64_t failures_before = document_failures_;
    co_await send("Page.reload");
    auto committed = wait_while_open([this, documents_before, failures_before] {
        // Failures are tested first: if both counters have moved, the reload is reported as
        // failed.
        if (document_failures_ > failures_before) {
            throw Error(last_failure_text_ + " at " + str(url_));
        }
        return documents_ > documents_before;
    });
    co_await std::move(committed);
    if (!unreachable_url_.isEmpty()) {
        throw Error(std::string("net::ERR_FAILED at ") + str(unreachable_url_));
    }
    co_await reach_document_state(wait_until);
}

// Returns false without navigating when there is no earlier history entry, and true once the
// earlier one has committed and reached the load state.
async::Task<bool> CdpPage::step_back(WaitUntil wait_until) {
    check_open();
    const char* method = "Page.getNavigationHistory";
    const Json history = co_await send(method);
    const std::int64_t current = reply_integer(history, "currentIndex", method);
    const Json& entries = reply_array(history, "entries", method);
    // Index 0 has no predecessor, and an index beyond the size would make the read below leave the
    // array. With 3 entries and current 2, entry 1 is chosen.
    if (current <= 0 || current > static_cast<std::int64_t>(entries.size())) {
        co_return false;
    }
    const Json& entry = entries[static_cast<std::size_t>(current - 1)];
    const std::int64_t entry_id = reply_integer(entry, "id", method);
    // Read after the history reply but before the jump, so navigations that ended in between the
    // two commands are not taken for this one.
    const std::uint64_t navigations_before = navigations_;
    const std::uint64_t failures_before = document_failures_;
    Json params = Json::object();
    params["entryId"] = entry_id;
    co_await send("Page.navigateToHistoryEntry", params);
    co_await wait_history_commit(navigations_before, failures_before, wait_until);
    co_return true;
}

async::Task<void> CdpPage::wait_history_commit(std::uint64_t before_navigations,
                                               std::uint64_t before_failures,
                                               WaitUntil wait_until) {
    auto committed = wait_while_open([this, before_navigations, before_failures] {
        if (document_failures_ > before_failures) {
            throw Error(last_failure_text_ + " at " + str(url_));
        }
        // Counts navigations, not documents: a step back may stay within the same document, and
        // waiting for a new document would then never end.
        return navigations_ > before_navigations;
    });
    co_await std::move(committed);
    // The document was not replaced, so there is no new load to wait for.
    if (last_was_same_document_) {
        co_return;
    }
    if (!unreachable_url_.isEmpty()) {
        throw Error(std::string("net::ERR_FAILED at ") + str(unreachable_url_));
    }
    co_await reach_document_state(wait_until);
}

// An address that already matches is accepted without a new navigation. The predicate is not asked
// again while the load state is awaited.
async::Task<void> CdpPage::reach_url(UrlPredicate predicate, WaitUntil wait_until) {
    auto matched = wait_while_open([this, &predicate] { return predicate(url_); });
    co_await std::move(matched);
    co_await reach_document_state(wait_until);
}

}  // namespace devtools::detail
