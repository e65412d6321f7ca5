/*
 * Runs the bot engine against a practice marketplace served by this process and shows what comes
 * of it. start() loads the compiled-in scenario, starts the server, points the engine at its port,
 * empties the temporary folder and hands the engine to run_. The signals wired in connect_run()
 * then fill the table, log, counters and progress line. The stop button, the time limit and
 * closing the window all go through stop(), which only asks the run to end; the teardown waits for
 * runEnded, which leads to finish(). active_ stays true for that whole span.
 */
#include "ui/rehearsal.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "async/errors.h"
#include "browser/bid_stats.h"
#include "browser/errors.h"
#include "browser/marketplace.h"
#include "browser/runner.h"
#include "sandbox/scenario.h"
#include "sandbox/server.h"
#include "ui/main_window.h"
#include "ui/run_failures.h"
#include "ui/tabs/results_tab.h"

// The scenario is compiled into this static library; its resources need registering by name
// (from the global namespace, as the macro requires).
static void register_rehearsal_resources() {
    Q_INIT_RESOURCE(rehearsal);
}

namespace ui {

namespace {

constexpr int DEFAULT_MINUTES = 5;
constexpr int MAX_MINUTES = 240;

// Shown the moment a rehearsal starts, before the engine's first message.
const char FIRST_STEP[] = "Starting the browser...";

// Compares only the start of the text, so details after it do not matter. add_question_event()
// counts whatever fails this test as skipped.
bool is_bid_outcome(const QString& status_text) {
    return status_text.startsWith(QLatin1String("Bid Successful")) ||
           status_text.startsWith(QLatin1String("Bid & Sponsor Successful"));
}

}  // namespace

QByteArray practice_scenario_json() {
    // The local static runs the registration once, before the first open; the comma expression
    // merely gives it a value to initialise with.
    static const bool registered = (register_rehearsal_resources(), true);
    Q_UNUSED(registered);
    QFile file(QStringLiteral(":/rehearsal/practice.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        // Empty bytes are not valid JSON, so the parse in start() throws and the failure shows up
        // there as a marketplace that could not start.
        return {};
    }
    return file.readAll();
}

// Tests the message's beginning against one known form after another and returns at the first
// match. An empty result makes the caller leave the progress line as it is.
QString rehearsal_progress(const QString& message, const QTime& now) {
    static const QRegularExpression attempt(
        QStringLiteral("^Logging in \\(attempt (\\d+)/(\\d+)\\)"));
    static const QRegularExpression batch(
        QStringLiteral("^Processing batch of (\\d+) new questions"));
    if (message.startsWith(QLatin1String("Launching new browser session")) ||
        message.startsWith(QLatin1String("SESSION: Starting a new"))) {
        return QString::fromLatin1(FIRST_STEP);
    }
    if (const QRegularExpressionMatch match = attempt.match(message); match.hasMatch()) {
        return QStringLiteral("Signing in to the practice marketplace (attempt %1/%2)...")
            .arg(match.captured(1), match.captured(2));
    }
    if (message.startsWith(QLatin1String("Login successful!"))) {
        return QStringLiteral("Signed in — looking at the open questions...");
    }
    if (message.startsWith(QLatin1String("Navigating to homepage"))) {
        return QStringLiteral("Looking at the open questions...");
    }
    // "Processing batch of 4 new questions" becomes "Going through 4 new question(s)...".
    if (const QRegularExpressionMatch match = batch.match(message); match.hasMatch()) {
        return QStringLiteral("Going through %1 new question(s)...").arg(match.captured(1));
    }
    // The wait is turned into a time of day: 90 seconds announced at 14:00:00 reads as a next
    // check at 14:01:30.
    if (const std::optional<int> seconds = cycle_wait_seconds(message)) {
        return next_check_status(now, *seconds);
    }
    if (message.startsWith(QLatin1String("NETWORK_ERROR:")) ||
        message.startsWith(QLatin1String("OFFLINE:"))) {
        // The retry time comes from the engine's constant, as it is not read from the message.
        return offline_status(now, browser::OFFLINE_RETRY_SECONDS);
    }
    return {};
}

// QTemporaryDir replaces the XXXXXX with a unique suffix and removes the folder when the window is
// destroyed. It is a member set up before the body runs, so data_path() can already be used for
// the results tab below.
RehearsalWindow::RehearsalWindow(SettingsSource tutor_settings, RunBot run_bot, QWidget* parent)
    : QWidget(parent, Qt::Window),
      tutor_settings_(std::move(tutor_settings)),
      run_bot_(run_bot ? std::move(run_bot) : RunBot(&browser::run_bot)),
      data_dir_(QDir::temp().filePath(QStringLiteral("quillory-rehearsal-XXXXXX"))) {
    setWindowTitle(QStringLiteral("Rehearsal on the practice marketplace"));
    resize(900, 640);
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(
        QStringLiteral("Your current preferences (filters, shares, sponsoring, messages) on a "
                       "practice marketplace that runs on this computer, signed in with its "
                       "practice account. Nothing reaches the real marketplace, your password is "
                       "not used and your profile's files stay as they are."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Minutes:"), this));
    minutes_spin = new QSpinBox(this);
    minutes_spin->setRange(1, MAX_MINUTES);
    minutes_spin->setValue(DEFAULT_MINUTES);
    controls->addWidget(minutes_spin);
    start_button = new QPushButton(QStringLiteral("Start Rehearsal"), this);
    stop_button = new QPushButton(QStringLiteral("Stop Rehearsal"), this);
    stop_button->setEnabled(false);
    connect(start_button, &QPushButton::clicked, this, [this] { start(); });
    connect(stop_button, &QPushButton::clicked, this, [this] { stop(); });
    controls->addWidget(start_button);
    controls->addWidget(stop_button);
    controls->addStretch();
    layout->addLayout(controls);

    status_label = new QLabel(QStringLiteral("Not started."), this);
    status_label->setStyleSheet(QStringLiteral("font-style: italic; color: #555555;"));
    layout->addWidget(status_label);
    progress_label = new QLabel(this);
    progress_label->setAccessibleName(QStringLiteral("Rehearsal progress"));
    layout->addWidget(progress_label);
    summary_label = new QLabel(this);
    layout->addWidget(summary_label);

    auto* tabs = new QTabWidget(this);
    questions_table = new QTableWidget(0, 5, this);
    questions_table->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Title"),
                                                QStringLiteral("Amount"), QStringLiteral("Outcome"),
                                                QStringLiteral("Reason")});
    questions_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    questions_table->verticalHeader()->setVisible(false);
    questions_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    tabs->addTab(questions_table, QStringLiteral("Questions"));
    results_tab = new ResultsTab(
        QDir(data_path()).filePath(QString::fromLatin1(browser::BID_STATS_FILE)), {}, this);
    tabs->addTab(results_tab, QStringLiteral("Results"));
    log_view = new QPlainTextEdit(this);
    log_view->setReadOnly(true);
    tabs->addTab(log_view, QStringLiteral("Log"));
    layout->addWidget(tabs, 1);
    limit_timer_ = new QTimer(this);
    limit_timer_->setSingleShot(true);
    connect(limit_timer_, &QTimer::timeout, this, [this] { stop(); });
    // One BotRun serves every rehearsal of this window, so its signals are connected once here and
    // not in start(), where each further run would add duplicate handlers.
    run_ = new browser::BotRun(this);
    connect_run();
    // Needs results_tab, whose run counts it reads.
    show_summary();
}

RehearsalWindow::~RehearsalWindow() {
    // Disconnecting comes before stop(): run_ is a child object, deleted only after this class's
    // own members are gone, and a late signal would otherwise call handlers that use them.
    QObject::disconnect(run_, nullptr, this, nullptr);
    run_->stop();
}

QString RehearsalWindow::data_path() const {
    return data_dir_.path();
}

bool RehearsalWindow::active() const {
    return active_;
}

// finish() stops the server but keeps the object, so the record can still be read after a
// rehearsal, until the next start() replaces it.
sandbox::Record RehearsalWindow::marketplace_record() const {
    return server_ ? server_->record() : sandbox::Record{};
}

// Used for the first settings and again for each settingsWanted, so the overrides below are
// applied afresh every time and an edit in the main window cannot lead the engine back to the
// tutor's own folder.
browser::SettingsRecord RehearsalWindow::rehearsal_settings() const {
    namespace s = browser::settings;
    browser::SettingsRecord record =
        tutor_settings_ ? tutor_settings_() : browser::SettingsRecord{};
    // Every file the engine keeps (the browser profile, history, results) lands in the
    // rehearsal's own folder, which starts empty each time.
    record[s::KEY_USER_DATA_PATH] = data_path().toStdString();
    record[s::KEY_CLEAR_PROCESSED_ON_START] = true;
    return record;
}

// The refusals come first, so a refused start changes nothing but the status text. The table, log
// and counters of the previous rehearsal are cleared only after the marketplace is up.
bool RehearsalWindow::start() {
    if (active_) {
        return false;
    }
    // Without a guard the reason is empty and the start goes on.
    if (const QString refusal = start_guard_ ? start_guard_() : QString(); !refusal.isEmpty()) {
        status_label->setText(refusal);
        return false;
    }
    if (!data_dir_.isValid()) {
        status_label->setText(QStringLiteral("The rehearsal could not create its folder: %1")
                                  .arg(data_dir_.errorString()));
        return false;
    }
    QString username;
    QString password;
    // A scenario that does not parse, one without accounts and a server that fails to start all
    // end in the handler below. active_ is still false there, so the window can be started again.
    try {
        auto scenario = sandbox::Scenario::from_json(
            nlohmann::json::parse(practice_scenario_json().toStdString()));
        if (scenario.accounts.empty()) {
            throw std::runtime_error("the practice scenario has no account");
        }
        username = QString::fromStdString(scenario.accounts.front().username);
        password = QString::fromStdString(scenario.accounts.front().password);
        // The previous rehearsal's server goes before the new one is built; its record goes with
        // it, even if this start then fails.
        server_.reset();
        server_ = std::make_unique<sandbox::Server>(std::move(scenario));
        const auto port = server_->start();
        // Built last because the port is known only once the server has started.
        marketplace_ = std::make_unique<browser::PracticeMarketplace>(port);
    } catch (const std::exception& error) {
        server_.reset();
        status_label->setText(QStringLiteral("The practice marketplace could not start: %1")
                                  .arg(QString::fromUtf8(error.what())));
        return false;
    }

    // Each rehearsal starts from an empty folder and an empty table. The folder itself stays as
    // it was made, the owner's alone: its browser profile holds the practice sign-in.
    const QFileInfoList left =
        QDir(data_path())
            .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // The listing asks for hidden and system entries too; dot files would otherwise survive into
    // the next rehearsal.
    for (const QFileInfo& entry : left) {
        // A link to a folder is removed as a link. Emptying it recursively would delete the
        // contents of the folder it points to.
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.filePath()).removeRecursively();
        } else {
            QFile::remove(entry.filePath());
        }
    }
    questions_table->setRowCount(0);
    log_view->clear();
    would_bid_ = 0;
    skipped_ = 0;
    results_tab->start_run();
    results_tab->refresh();
    show_summary();

    // Set before the engine starts: while it is false, stop() does nothing and progress steps are
    // dropped.
    active_ = true;
    start_button->setEnabled(false);
    minutes_spin->setEnabled(false);
    stop_button->setEnabled(true);
    const int minutes = minutes_spin->value();
    status_label->setText(QStringLiteral("Rehearsing for %1 minute(s), started %2...")
                              .arg(minutes)
                              .arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
    show_progress(QString::fromLatin1(FIRST_STEP));

    // The lambda holds its own copies of the credentials and settings. Later preference edits
    // reach the engine through settingsWanted, not through this snapshot.
    run_->start([run = run_bot_, username, password,
                 settings = rehearsal_settings()](browser::StatusCallback status) {
        return run(username, password, 0, 0, std::move(status),
                   std::optional<browser::SettingsRecord>(settings));
    });
    // The limit counts from here, so the browser's start and the sign-in use up part of the chosen
    // minutes.
    limit_timer_->start(std::chrono::minutes(minutes));
    Q_EMIT started();
    return true;
}

// active_ stays true until finish(), so a new start() is refused while the engine winds down. A
// second call in that time, say from the time limit after the button, just repeats the request.
void RehearsalWindow::stop() {
    if (!active_) {
        return;
    }
    status_label->setText(QStringLiteral("Stopping the rehearsal..."));
    stop_button->setEnabled(false);
    run_->stop();
}

// Each kind of end leads to finish(), which must run to free the buttons and the marketplace.
// Cancelled is worded as an ordinary end; the last two kinds add the engine's message.
void RehearsalWindow::on_run_ended(const browser::RunEnd& end) {
    switch (end.kind) {
        case browser::RunEnd::Kind::Returned:
            finish(QStringLiteral("The rehearsal ended."));
            break;
        case browser::RunEnd::Kind::Cancelled:
            finish(QStringLiteral("The rehearsal is over."));
            break;
        case browser::RunEnd::Kind::InvalidCredentials:
        case browser::RunEnd::Kind::Error:
            finish(QStringLiteral("The rehearsal stopped: %1").arg(end.message));
            break;
    }
}

void RehearsalWindow::finish(const QString& text) {
    // Otherwise the timer of a run that ended early could fire during the next rehearsal and cut
    // it short.
    limit_timer_->stop();
    // The engine has let go of the marketplace; the real address is back for the main window.
    marketplace_.reset();
    if (server_) {
        server_->stop();
    }
    // The state and buttons are reset before finished() is emitted, so a listener finds the window
    // inactive and ready for another start.
    active_ = false;
    start_button->setEnabled(true);
    minutes_spin->setEnabled(true);
    stop_button->setEnabled(false);
    status_label->setText(text);
    progress_label->clear();
    results_tab->refresh();
    show_summary();
    Q_EMIT finished();
    if (close_when_finished_) {
        // Cleared first, so that a later rehearsal in a reopened window does not close it. With
        // active_ now false, closeEvent() lets this close() through.
        close_when_finished_ = false;
        close();
    }
}

void RehearsalWindow::connect_run() {
    // One message can give two log lines: its own text, if is_visible_log_text() lets it through,
    // and the step it names.
    connect(run_, &browser::BotRun::statusMessage, this, [this](const QString& message) {
        if (is_visible_log_text(message)) {
            append_log(message);
        }
        if (const QString step = rehearsal_progress(message, QTime::currentTime());
            active_ && !step.isEmpty()) {
            show_progress(step);
        }
    });
    connect(run_, &browser::BotRun::questionEvent, this,
            [this](const nlohmann::ordered_json& event) {
                add_question_event(event);
                show_summary();
            });
    connect(run_, &browser::BotRun::clientMessaged, this,
            [this](const nlohmann::ordered_json& event) {
                // A missing name or one that is not a string shows as "(unknown)";
                // get<std::string>() would throw on another type.
                const auto client = event.find("client_name");
                log_view->appendPlainText(
                    QStringLiteral("Messaged client: %1")
                        .arg(client != event.end() && client->is_string()
                                 ? QString::fromStdString(client->get<std::string>())
                                 : QStringLiteral("(unknown)")));
                show_summary();
            });
    // The rehearsal's engine writes its own results file; its counts come through its own run.
    connect(run_, &browser::BotRun::statsRecorded, this,
            [this](const browser::BidCounts& delta) { results_tab->add_to_run(delta); });
    connect(run_, &browser::BotRun::settingsWanted, this,
            [this] { run_->answer_settings(rehearsal_settings()); });
    connect(run_, &browser::BotRun::runEnded, this, &RehearsalWindow::on_run_ended);
}

void RehearsalWindow::append_log(const QString& line) {
    log_view->appendPlainText(QStringLiteral("[%1] %2").arg(
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), line));
}

// The label's own text serves as the memory of the last step. start() already shows "Starting the
// browser...", so the engine's "Launching new browser session", which maps to the same words, adds
// no second log line. finish() clears the label, so the next rehearsal logs its first step again.
void RehearsalWindow::show_progress(const QString& step) {
    if (progress_label->text() == step) {
        return;
    }
    progress_label->setText(step);
    append_log(step);
}

void RehearsalWindow::add_question_event(const nlohmann::ordered_json& event) {
    // Gives an empty string for an absent or non-string field, so an incomplete event still gets
    // its row. Without a status_text it counts as skipped.
    const auto text = [&event](const char* key) {
        const auto it = event.find(key);
        return it != event.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                    : QString();
    };
    const QString status = text("status_text");
    if (is_bid_outcome(status)) {
        ++would_bid_;
    } else {
        ++skipped_;
    }
    const int row = questions_table->rowCount();
    questions_table->insertRow(row);
    // The order must match the header labels set in the constructor.
    const QStringList cells = {QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                               text("title"), text("amount_str"), status, text("reason")};
    for (int column = 0; column < cells.size(); ++column) {
        // The table takes ownership of the item.
        questions_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
}

// Bid and skip numbers are this window's own counters, while sponsoring and messaging come from
// the results tab's run counts. Money is held in cents: 1250 shows as $12.50.
void RehearsalWindow::show_summary() {
    const browser::BidCounts& run = results_tab->run_counts();
    summary_label->setText(
        QStringLiteral("Would have bid: %1   Skipped: %2   Sponsored: %3 ($%4)   Messaged: %5")
            .arg(would_bid_)
            .arg(skipped_)
            .arg(run.sponsored)
            .arg(QString::number(double(run.sponsor_spent_cents) / 100.0, 'f', 2))
            .arg(run.messaged));
}

void RehearsalWindow::closeEvent(QCloseEvent* event) {
    if (active_) {
        // The engine still holds the browser and the marketplace; close once it has let go.
        close_when_finished_ = true;
        stop();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace ui
