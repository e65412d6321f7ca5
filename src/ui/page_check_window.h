#pragma once

// The "Check pages" window: runs the page check (browser/page_check.h) with the tutor's
// credentials and browser profile and shows its table, one row per element of the selector
// table: found (green), not found (red) or not checked, with the page it was looked for on.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "async/cancellation.h"
#include "async/task.h"
#include "browser/bot_run.h"
#include "browser/page_check.h"
#include "browser/settings.h"
#include "browser/status.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace ui {

// What a check starts with, asked for at every start: the credentials and the settings record
// (its profile folder), or a reason not to start.
struct PageCheckRequest {
    QString username;
    QString password;
    browser::SettingsRecord settings;
    QString refusal;  // non-empty: shown instead of starting
};

class PageCheckWindow : public QWidget {
    Q_OBJECT

  public:
    using Source = std::function<PageCheckRequest()>;
    using RunCheck = std::function<async::Task<browser::PageCheckReport>(
        QString username, QString password, browser::SettingsRecord settings,
        browser::StatusCallback status)>;

    // `run_check`: browser::run_page_check when empty.
    explicit PageCheckWindow(Source source, RunCheck run_check = {}, QWidget* parent = nullptr);
    ~PageCheckWindow() override;

    // Starts a check (the button); false with the reason in status_label when refused or running.
    bool start();
    bool active() const { return active_; }
    // The last finished check's report (empty rows before the first).
    const browser::PageCheckReport& report() const { return report_; }

    QPushButton* check_button = nullptr;
    QLabel* status_label = nullptr;
    // Element, result, page, selector.
    QTableWidget* table = nullptr;

  Q_SIGNALS:
    void finished();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void show_report(const browser::PageCheckReport& report);
    static async::Task<void> run(QPointer<PageCheckWindow> self, RunCheck run_check,
                                 PageCheckRequest request, browser::StatusCallback status);

    Source source_;
    RunCheck run_check_;
    // The channel the check reports its progress through (the status line shows it).
    browser::BotRun* reports_ = nullptr;
    async::TokenPtr token_;
    std::optional<async::Task<void>> task_;
    browser::PageCheckReport report_;
    bool active_ = false;
};

}  // namespace ui
