#pragma once

// Points the engine's marketplace addresses at a local replica for the lifetime of this object.
// For the test harness and the demo launcher only: the shipped program never includes this.

#include <QString>
#include <optional>

namespace browser::testing {

class MarketplaceOverride {
  public:
    // base_url: scheme and host (and port), no path, no trailing slash, e.g.
    // "http://127.0.0.1:8123". The domain is the URL's host unless given; the host must end with
    // it. Throws std::invalid_argument for anything else.
    explicit MarketplaceOverride(const QString& base_url, const QString& domain = QString());
    // Restores whatever was in effect before (the shipped address, or an outer override).
    ~MarketplaceOverride();

    MarketplaceOverride(const MarketplaceOverride&) = delete;
    MarketplaceOverride& operator=(const MarketplaceOverride&) = delete;

  private:
    struct Saved {
        QString base_url;
        QString domain;
    };
    std::optional<Saved> previous_;
};

}  // namespace browser::testing
