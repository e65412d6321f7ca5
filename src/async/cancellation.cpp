#include "async/cancellation.h"

#include <utility>
#include <vector>

namespace async {

TokenPtr CancellationToken::create(const TokenPtr& parent) {
    TokenPtr token(new CancellationToken());
    if (parent) {
        token->parent_ = parent;
        std::weak_ptr<CancellationToken> weak = token;
        // The weak pointer keeps the parent from owning the child. If the parent is already
        // cancelled, the child is cancelled here and the id stays 0.
        token->parent_callback_ = parent->on_cancel([weak] {
            if (auto child = weak.lock()) {
                child->cancel();
            }
        });
    }
    return token;
}

CancellationToken::~CancellationToken() {
    if (auto parent = parent_.lock(); parent && parent_callback_ != 0) {
        parent->remove_callback(parent_callback_);
    }
}

void CancellationToken::cancel() {
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    // Keep ourselves alive: a callback may drop the last outside reference.
    auto self = shared_from_this();
    // Each callback leaves the map before it runs, so it may remove others without invalidating an
    // iterator.
    while (!callbacks_.empty()) {
        auto node = callbacks_.extract(callbacks_.begin());
        node.mapped()();
    }
}

CancellationToken::CallbackId CancellationToken::on_cancel(std::function<void()> callback) {
    if (cancelled_) {
        callback();
        return 0;
    }
    const CallbackId id = next_id_++;
    callbacks_.emplace(id, std::move(callback));
    return id;
}

void CancellationToken::remove_callback(CallbackId id) {
    callbacks_.erase(id);
}

}  // namespace async
