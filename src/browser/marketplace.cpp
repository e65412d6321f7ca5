/*
 * Answers at which address the marketplace is found and whether a given address belongs to it. The
 * address functions read one optional slot shared by the whole process: while it is empty they use
 * the shipped constants, and once filled its base and domain replace them. A PracticeMarketplace
 * fills the slot while it lives and puts the earlier content back when destroyed, so the same call
 * can give different results around its lifetime.
 */
#include "browser/marketplace.h"

#include <QUrl>
#include <optional>
#include <stdexcept>

#include "browser/test_hooks.h"

namespace browser {

namespace {

constexpr char SHIPPED_BASE_URL[] = "https://www.quillory.com";
constexpr char SHIPPED_DOMAIN[] = "quillory.com";

}  // namespace

namespace detail {

std::optional<MarketplaceAddresses>& marketplace_override_slot() {
    static std::optional<MarketplaceAddresses> slot;
    return slot;
}

}  // namespace detail

QString marketplace_base_url() {
    const auto& slot = detail::marketplace_override_slot();
    return slot ? slot->base_url : QString::fromLatin1(SHIPPED_BASE_URL);
}

QString marketplace_domain() {
    const auto& slot = detail::marketplace_override_slot();
    return slot ? slot->domain : QString::fromLatin1(SHIPPED_DOMAIN);
}

QString marketplace_url(const QString& path) {
    return marketplace_base_url() + path;
}

bool is_marketplace_address(const QString& url) {
    const QUrl address(url, QUrl::StrictMode);
    const QUrl base(marketplace_base_url());
    if (!address.isValid() || address.host().isEmpty() ||
        address.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0) {
        return false;
    }
    // A port left out counts as the scheme's own, so under an https base an address with :443 and
    // one without it match.
    const int default_port =
        base.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    if (address.port(default_port) != base.port(default_port)) {
        return false;
    }
    // QUrl lower-cases host names; the domain may come in any case.
    const QString host = address.host();
    const QString domain = marketplace_domain().toLower();
    // The leading dot keeps the match on a label boundary: app.quillory.com passes,
    // notquillory.com does not.
    return host == base.host() || host == domain || host.endsWith(QLatin1Char('.') + domain);
}

bool is_login_page_address(const QString& url) {
    return url.contains(QLatin1String(AUTH_WIZARD_PATH_PART)) ||
           url.contains(QLatin1String(SIGNIN_PATH_PART));
}

PracticeMarketplace::PracticeMarketplace(quint16 port) {
    if (port == 0) {
        throw std::invalid_argument("The practice marketplace needs the port it listens on");
    }
    auto& slot = detail::marketplace_override_slot();
    // Keeping the earlier pair lets these objects nest, provided they are destroyed in reverse
    // order of creation.
    if (slot) {
        previous_.emplace(slot->base_url, slot->domain);
    }
    const QString host = QStringLiteral("127.0.0.1");
    slot = detail::MarketplaceAddresses{QStringLiteral("http://%1:%2").arg(host).arg(port), host};
}

PracticeMarketplace::~PracticeMarketplace() {
    auto& slot = detail::marketplace_override_slot();
    if (previous_) {
        slot = detail::MarketplaceAddresses{previous_->first, previous_->second};
    } else {
        slot.reset();
    }
}

}  // namespace browser
