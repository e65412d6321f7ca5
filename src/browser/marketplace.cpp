#include "browser/marketplace.h"

#include <QUrl>
#include <optional>
#include <stdexcept>

#include "browser/testing/marketplace_override.h"

namespace browser {

namespace {

constexpr char SHIPPED_BASE_URL[] = "https://www.quillory.com";
constexpr char SHIPPED_DOMAIN[] = "quillory.com";

struct Addresses {
    QString base_url;
    QString domain;
};

// Set only by PracticeMarketplace (a rehearsal) and testing::MarketplaceOverride; empty otherwise.
std::optional<Addresses>& override_slot() {
    static std::optional<Addresses> slot;
    return slot;
}

}  // namespace

QString marketplace_base_url() {
    const auto& slot = override_slot();
    return slot ? slot->base_url : QString::fromLatin1(SHIPPED_BASE_URL);
}

QString marketplace_domain() {
    const auto& slot = override_slot();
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
    const int default_port =
        base.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    if (address.port(default_port) != base.port(default_port)) {
        return false;
    }
    // QUrl lower-cases host names; the domain may come in any case.
    const QString host = address.host();
    const QString domain = marketplace_domain().toLower();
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
    auto& slot = override_slot();
    if (slot) {
        previous_.emplace(slot->base_url, slot->domain);
    }
    const QString host = QStringLiteral("127.0.0.1");
    slot = Addresses{QStringLiteral("http://%1:%2").arg(host).arg(port), host};
}

PracticeMarketplace::~PracticeMarketplace() {
    auto& slot = override_slot();
    if (previous_) {
        slot = Addresses{previous_->first, previous_->second};
    } else {
        slot.reset();
    }
}

namespace testing {

MarketplaceOverride::MarketplaceOverride(const QString& base_url, const QString& domain) {
    const QUrl url(base_url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() || !url.path().isEmpty() ||
        url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        throw std::invalid_argument("Marketplace base URL must be scheme://host[:port]: " +
                                    base_url.toStdString());
    }
    const QString host = url.host();
    const QString effective_domain = domain.isEmpty() ? host : domain;
    if (!host.endsWith(effective_domain, Qt::CaseInsensitive)) {
        throw std::invalid_argument("Marketplace host " + host.toStdString() +
                                    " does not end with domain " + effective_domain.toStdString());
    }
    auto& slot = override_slot();
    if (slot) {
        previous_ = Saved{slot->base_url, slot->domain};
    }
    slot = Addresses{base_url, effective_domain};
}

MarketplaceOverride::~MarketplaceOverride() {
    auto& slot = override_slot();
    if (previous_) {
        slot = Addresses{previous_->base_url, previous_->domain};
    } else {
        slot.reset();
    }
}

}  // namespace testing

}  // namespace browser
