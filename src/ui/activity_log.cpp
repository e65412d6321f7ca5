// The Log tab and the window's single logging entry point.

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTime>
#include <QVBoxLayout>

#include <array>
#include <cstdio>
#include <cstring>

#include "browser/runner.h"
#include "browser/settings.h"
#include "browser/status.h"
#include "ui/main_window.h"
#include "ui/run_failures.h"
#include "ui/schema_boxes.h"
#include "ui/tabs/clients_log_tab.h"
#include "ui/tabs/reason_text.h"
#include "ui/window_widgets.h"

namespace ui {

namespace {

// These are matched against the start of a message and take precedence over the list below, so a
// prefix entered in both lists would stay hidden. Hidden means absent from the tab only: log()
// still prints the message and may still act on it, as it does for "Refresh: Found".
constexpr std::array<const char*, 8> DEV_LOG_PREFIXES = {
    "ASYNC_LAUNCH:",   "SETTINGS_JSON:",
    "DEBUG:",          "SUBJECTS_LOAD:",
    "APP_READY:",      "SETTINGS_SAVE_ATTEMPT:",
    "Refresh: Found ", "Initial scan complete. Monitoring...",
};

constexpr std::array<const char*, 16> USER_VISIBLE_OPERATIONAL_PREFIXES = {
    "Error:",
    "Warning:",
    "Password could not be saved to the system's credential store:",
    "Browser:",
    "LOGIN_FAILED:",
    "Starting Quillory bidding bot...",
    "Login successful!",
    "Bot operation cancelled.",
    "Bot operation completed or stopped.",
    "Bot task was cancelled.",
    "SESSION:",
    "NETWORK_ERROR:",
    "OFFLINE:",
    "ONLINE:",
    "REVIEW:",
    "Outside active hours",
};

constexpr char RED_BOLD_STYLE[] =
    "font-style: normal; font-weight: bold; color: #e74c3c; font-size: 13px; margin-top: 5px;";
constexpr char WAITING_STYLE[] =
    "font-style: normal; font-weight: bold; color: #555555; font-size: 13px; margin-top: 5px;";
constexpr char GREEN_BOLD_STYLE[] =
    "font-style: normal; font-weight: bold; color: #27ae60; font-size: 13px; margin-top: 5px;";

// The question card. Amber is darkened from the usual #ffc107 so that a skipped question's
// status reads at 4.5 : 1 against the card.
constexpr char CARD_BACKGROUND[] = "#fdfdfd";
constexpr char CARD_BORDER_COLOUR[] = "#e0e0e0";
constexpr char AMBER_STATUS_COLOUR[] = "#9a6700";
// Passed as the cellpadding attribute of the card's table, hence a bare number without a unit.
constexpr int CARD_PADDING_PX = 5;
constexpr int CARD_GAP_PX = 5;

// The list type is left open because the two prefix arrays differ in length and so in type. The
// comparison is case-sensitive and looks at the start only: "An Error: x" does not match "Error:".
bool starts_with_any(const QString& text, const auto& prefixes) {
    for (const char* prefix : prefixes) {
        if (text.startsWith(QLatin1String(prefix))) {
            return true;
        }
    }
    return false;
}

// The byte count is passed explicitly, so the text needs no terminator. The flush pushes each line
// out at once; with stdout redirected to a file or pipe, lines would otherwise sit in the buffer
// and be lost in a crash.
void write_stdout(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Escaping comes first, because the break tags added afterwards would be escaped as well. The
// two-character line end is replaced before the single one, so "A\r\nB" gives one break and leaves
// no stray carriage return.
QString escaped_lines(const QString& text) {
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

// A field of a question event as text: "N/A" (or `missing`) when absent or null.
QString event_text(const nlohmann::ordered_json& event, const char* key, const QString& missing) {
    // The presence test has to come before the lookup: indexing a const JSON object with a key it
    // lacks is undefined behaviour, not a null result.
    if (!event.is_object() || !event.contains(key) || event[key].is_null()) {
        return missing;
    }
    const auto& value = event[key];
    // Strings are taken without their JSON quotes; any other value is shown as its JSON text, so
    // the number 25 reads "25".
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    return QString::fromStdString(value.dump());
}

}  // namespace

bool is_visible_log_text(const QString& text) {
    return !starts_with_any(text, DEV_LOG_PREFIXES) &&
           starts_with_any(text, USER_VISIBLE_OPERATIONAL_PREFIXES);
}

QWidget* MainWindow::setup_log_tab() {
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    ui_->run_in_background_check =
        new QCheckBox(QStringLiteral("Run bot in background (Hide Browser Window)"), tab);
    take_schema_default(ui_->run_in_background_check, browser::settings::KEY_HEADLESS_MODE);
    layout->addWidget(ui_->run_in_background_check);

    // The start-up check's result when it found no browser: what is missing, how to install
    // one, and the chooser for a browser installed elsewhere.
    ui_->browser_banner = new QFrame(tab);
    ui_->browser_banner->setFrameShape(QFrame::StyledPanel);
    ui_->browser_banner->setStyleSheet(
        QStringLiteral("QFrame { background: #fff4e5; border: 1px solid #e0a040; }"));
    auto* banner_layout = new QHBoxLayout(ui_->browser_banner);
    ui_->browser_banner_label = new QLabel(ui_->browser_banner);
    ui_->browser_banner_label->setWordWrap(true);
    ui_->browser_banner_label->setTextFormat(Qt::PlainText);
    ui_->browser_banner_label->setStyleSheet(QStringLiteral("border: none; color: #5a3800;"));
    ui_->banner_choose_button =
        new QPushButton(QStringLiteral("Choose browser program..."), ui_->browser_banner);
    ui_->banner_choose_button->setAutoDefault(false);
    connect(ui_->banner_choose_button, &QPushButton::clicked, this,
            [this] { choose_browser_program(); });
    banner_layout->addWidget(ui_->browser_banner_label, 1);
    banner_layout->addWidget(ui_->banner_choose_button, 0, Qt::AlignVCenter);
    ui_->browser_banner->setVisible(false);
    layout->addWidget(ui_->browser_banner);

    auto* group = new QGroupBox(QStringLiteral("Bot Activity Log"), tab);
    auto* group_layout = new QVBoxLayout(group);
    ui_->log_text = new QTextBrowser(group);
    ui_->log_text->setReadOnly(true);
    ui_->log_text->setOpenLinks(false);
    connect(ui_->log_text, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { handle_log_link_clicked(url); });
    group_layout->addWidget(ui_->log_text);
    layout->addWidget(group);
    return tab;
}

void MainWindow::set_status_line(const QString& text, const QString& style) {
    ui_->login_status_label->setText(text);
    ui_->login_status_label->setStyleSheet(style);
}

void MainWindow::add_log_entry(const QString& html) {
    // The newest entry goes first: insert at the start instead of re-rendering the document.
    QTextCursor cursor(ui_->log_text->document());
    cursor.movePosition(QTextCursor::Start);
    const bool was_empty = ui_->log_text->document()->isEmpty();
    cursor.beginEditBlock();
    if (!was_empty) {
        cursor.insertBlock();
        cursor.movePosition(QTextCursor::Start);
    }
    cursor.insertHtml(html);
    cursor.endEditBlock();
    // The view's own cursor stays on the newest entry too: inserting at the start pushes it
    // down, and the view scrolls to it when first shown, which left a hidden Log tab opening on
    // the oldest entries.
    ui_->log_text->moveCursor(QTextCursor::Start);
    ui_->log_text->verticalScrollBar()->setValue(ui_->log_text->verticalScrollBar()->minimum());
}

void MainWindow::log(const QString& message) {
    write_stdout(QStringLiteral("RAW_LOG: ") + message);
    if (ui_->log_text == nullptr) {
        write_stdout(QStringLiteral("LOG_UI_NOT_READY: ") + message);
        return;
    }
    if (message.startsWith(QLatin1String("NETWORK_ERROR:")) ||
        message.startsWith(QLatin1String("OFFLINE:"))) {
        // The engine tries again after its pause; the tutor sees when, not a bare "waiting".
        set_status_line(offline_status(QTime::currentTime(), browser::OFFLINE_RETRY_SECONDS),
                        QString::fromLatin1(RED_BOLD_STYLE));
    } else if (message.startsWith(QLatin1String("ONLINE:"))) {
        set_status_line(QStringLiteral("✅ Internet restored — Bidding..."),
                        QString::fromLatin1(GREEN_BOLD_STYLE));
    } else if (message.startsWith(QLatin1String("Login successful!"))) {
        set_status_line(QStringLiteral("✅ Logged in — Scanning for questions..."),
                        QString::fromLatin1(GREEN_BOLD_STYLE));
    } else if (const std::optional<int> seconds = cycle_wait_seconds(message)) {
        // The tutor sees when the next look is.
        set_status_line(next_check_status(QTime::currentTime(), *seconds),
                        QString::fromLatin1(GREEN_BOLD_STYLE));
    } else if (message.startsWith(QLatin1String("Outside active hours"))) {
        // The engine's own words: when bidding resumes, not "Running...".
        set_status_line(message, QString::fromLatin1(WAITING_STYLE));
    } else if (message.startsWith(QLatin1String("Refresh: Found"))) {
        set_status_line(QStringLiteral("🟢 Bidding..."), QString::fromLatin1(GREEN_BOLD_STYLE));
    }
    if (is_visible_log_text(message)) {
        add_log_entry(escaped_lines(message));
    }
}

void MainWindow::log(const nlohmann::ordered_json& message) {
    const QString raw = message.is_string() ? QString::fromStdString(message.get<std::string>())
                                            : QString::fromStdString(message.dump());
    if (message.is_string()) {
        log(raw);
        return;
    }
    write_stdout(QStringLiteral("RAW_LOG: ") + raw);
    if (ui_->log_text == nullptr) {
        write_stdout(QStringLiteral("LOG_UI_NOT_READY: ") + raw);
        return;
    }
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) {
        return;
    }
    const std::string type = message["type"].get<std::string>();
    if (type == browser::MESSAGED_CLIENT_EVENT_TYPE) {
        ui_->clients_log_tab->add_row_to_messaged_clients_table(message);
        return;
    }
    if (type != browser::QUESTION_EVENT_TYPE) {
        return;
    }
    add_log_entry(format_question_log_as_html(message, QTime::currentTime()));
    const QString status = event_text(message, "status_text", QString());
    if (ui_->notify_after_bid_check->isChecked() &&
        (status == QLatin1String("Bid Successful") ||
         status == QLatin1String("Bid & Sponsor Successful") ||
         status == QLatin1String("Bid Successful, Sponsor Issue"))) {
        env_.beep();
    }
}

QString MainWindow::format_question_log_as_html(const nlohmann::ordered_json& event,
                                                const QTime& received) {
    const QString na = QStringLiteral("N/A");
    const QString title = event_text(event, "title", na).toHtmlEscaped();
    const QString amount = event_text(event, "amount_str", na).toHtmlEscaped();
    const QString client = event_text(event, "client", na).toHtmlEscaped();
    const QString status_raw = event_text(event, "status_text", na);
    const QString status = status_raw.toHtmlEscaped();
    QString subject = event_text(event, "subject", QString());
    if (subject.startsWith(QLatin1Char('>'))) {
        subject = subject.mid(1);
        int skip = 0;
        while (skip < subject.size() && subject.at(skip).isSpace()) {
            ++skip;
        }
        subject = subject.mid(skip);
    }
    subject = subject.toHtmlEscaped();
    const QString reason = event_text(event, "reason", QString());

    // Green only when every step asked for succeeded: a bid whose sponsoring or message failed
    // is partial (amber), and a failure is red whatever else the text says.
    const QString lower = status_raw.toLower();
    const bool succeeded = lower.contains(QLatin1String("successful"));
    const bool failed =
        lower.contains(QLatin1String("failed")) || lower.contains(QLatin1String("issue"));
    const bool skipped = lower.contains(QLatin1String("skipped")) && !failed;
    QString colour = QStringLiteral("grey");
    if (succeeded && !failed) {
        colour = QStringLiteral("#28a745");
    } else if (succeeded || skipped) {
        colour = QString::fromLatin1(AMBER_STATUS_COLOUR);
    } else if (failed) {
        colour = QStringLiteral("#dc3545");
    }

    QString html;
    html += QStringLiteral(
        "<hr style=\"border: none; border-top: 1px solid #eee; margin-top: 2px; "
        "margin-bottom: 2px;\">");
    // The text document draws no border, padding or background of a div: a one-cell table
    // does, and its bottom margin keeps the entry below apart. (It has no rounded corners.)
    html += QStringLiteral(
                "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"%1\" "
                "bgcolor=\"%2\" style=\"border-collapse: collapse; border-style: solid; "
                "border-color: %3; margin-bottom: %4px;\"><tr><td style=\"color: #333; "
                "font-family: Segoe UI, Arial, sans-serif; font-size: 13px; line-height: "
                "1.5;\">")
                .arg(CARD_PADDING_PX)
                .arg(QString::fromLatin1(CARD_BACKGROUND), QString::fromLatin1(CARD_BORDER_COLOUR))
                .arg(CARD_GAP_PX);
    html += QStringLiteral(
                "<p style=\"margin: 2px 0; font-size: 16px;\"><b>Question:</b> <b>%1</b></p>")
                .arg(title);
    if (received.isValid()) {
        // The same title posted twice is two questions: the time tells the cards apart.
        html += QStringLiteral("<p style=\"margin: 2px 0;\"><b>Time:</b> %1</p>")
                    .arg(received.toString(QStringLiteral("HH:mm:ss")));
    }
    html += QStringLiteral("<p style=\"margin: 2px 0;\"><b>Subject:</b> %1</p>").arg(subject);
    html += QStringLiteral("<p style=\"margin: 2px 0;\"><b>Amount:</b> %1</p>").arg(amount);
    html += QStringLiteral("<p style=\"margin: 2px 0;\"><b>Client:</b> %1</p>").arg(client);
    html += QStringLiteral(
                "<p style=\"margin: 2px 0;\"><b>Status:</b> <span style=\"color: %1; "
                "font-weight: bold;\">%2</span></p>")
                .arg(colour, status);
    if (!reason.trimmed().isEmpty()) {
        html += QStringLiteral(
                    "<p style=\"margin: 2px 0;\"><b>Reason:</b> <span style=\"color: "
                    "#6c757d;\">%1</span></p>")
                    .arg(reason_sentence(reason.trimmed()).toHtmlEscaped());
    }
    html += QStringLiteral("</td></tr></table>");
    return html;
}

void MainWindow::handle_log_link_clicked(const QUrl& url) {
    log(QStringLiteral("DEBUG: Log link clicked: %1").arg(url.toString()));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        env_.open_url(url);
    }
}

}  // namespace ui
