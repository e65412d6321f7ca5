#pragma once

// The few places where the browser-testing library (browser/testing/, a target of its own that
// the shipped program does not link) reaches into the engine. Nothing in the shipped program sets
// them but a rehearsal, which points the marketplace at the practice one it serves on 127.0.0.1
// (browser::PracticeMarketplace); sessions open the installed browser and log records go to
// standard error only.

#include <QString>

#include <functional>
#include <map>
#include <optional>

#include "browser/session.h"

namespace browser::detail {

struct MarketplaceAddresses {
    QString base_url;
    QString domain;
};

// Set while a testing::MarketplaceOverride or a PracticeMarketplace lives.
std::optional<MarketplaceAddresses>& marketplace_override_slot();

// The session opener the engine uses (by default the installed browser's).
SessionOpener& session_opener_slot();

// Each log record is also handed to these, keyed by their owner (a testing::LogCapture).
std::map<const void*, std::function<void(const QString& record)>>& log_record_observers();

}  // namespace browser::detail
