/*
 * Swaps the shared address slot on construction and puts the earlier value back on destruction, so
 * nested overrides must end in reverse order.
 */
#include "browser/testing/marketplace_override.h"

#include <QUrl>
#include <stdexcept>

#include "browser/test_hooks.h"

namespace browser {

namespace testing {

MarketplaceOverride::MarketplaceOverride(const QString& base_url, const QString& domain) {
    const QUrl url(base_url, QUrl::StrictMode);
    // Even a lone trailing slash is a non-empty path and is refused.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() || !url.path().isEmpty() ||
        url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        throw std::invalid_argument("Marketplace base URL must be scheme://host[:port]: " +
                                    base_url.toStdString());
    }
    const QString host = url.host();
    const QString effective_domain = domain.isEmpty() ? host : domain;
    // With no domain given this compares the host with itself and passes.
    if (!host.endsWith(effective_domain, Qt::CaseInsensitive)) {
        throw std::invalid_argument("Marketplace host " + host.toStdString() +
                                    " does not end with domain " + effective_domain.toStdString());
    }
    // Both checks throw before the slot is touched, so a rejected address leaves the current
    // override in force.
    auto& slot = detail::marketplace_override_slot();
    if (slot) {
        previous_ = Saved{slot->base_url, slot->domain};
    }
    slot = detail::MarketplaceAddresses{base_url, effective_domain};
}

MarketplaceOverride::~MarketplaceOverride() {
    auto& slot = detail::marketplace_override_slot();
    if (previous_) {
        slot = detail::MarketplaceAddresses{previous_->base_url, previous_->domain};
    } else {
        slot.reset();
    }
}

}  // namespace testing

}  // namespace browser
