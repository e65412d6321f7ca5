#pragma once

// The warning banner of the page-health watch: shown above the tabs while one or more of the
// engine's page elements went missing on the marketplace, one line each, and hidden again once
// each of them has been found again.

#include <QLabel>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace ui {

class PageHealthBanner : public QLabel {
    Q_OBJECT

  public:
    explicit PageHealthBanner(QWidget* parent = nullptr);

    // A page-health event of the engine (browser::PAGE_HEALTH_EVENT_TYPE); any other is ignored.
    void apply(const nlohmann::ordered_json& event);
    // The selector keys shown, in the order they went missing.
    QStringList missing() const { return keys_; }

  private:
    void refresh();

    QStringList keys_;
    QStringList messages_;
};

}  // namespace ui
