// The update check: once per launch, the update-info document decides between "up to date", an
// optional update and a mandatory one. Every line goes to standard output only.

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTimer>

#include <optional>
#include <stdexcept>
#include <string_view>

#include "async/cancellation.h"
#include "async/errors.h"
#include "async/pending.h"
#include "platform/json_file.h"
#include "ui/main_window.h"
#include "ui/version.h"
#include "ui/window_widgets.h"

namespace ui {

namespace {

using Json = nlohmann::ordered_json;

QString release_notes_html(const QString& notes) {
    // Escaping comes first, since doing it last would also escape the line-break tags added below.
    // The two-character line ending is replaced before the single one; otherwise a stray carriage
    // return would be left in front of each tag.
    QString html = notes.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

// A present, non-empty text field; absent, null or "" give an empty text.
QString text_field(const Json& info, const char* key) {
    // The const operator[] has undefined behaviour for an absent key, so contains() must be asked
    // first.
    if (!info.contains(key) || info[key].is_null()) {
        return {};
    }
    if (!info[key].is_string()) {
        throw std::runtime_error(std::string("'") + key + "' is not a text");
    }
    return QString::fromStdString(info[key].get<std::string>());
}

}  // namespace

void MainWindow::launch_update_check_task() {
    if (closing_) {
        return;
    }
    if (update_task_ && !update_task_->is_ready()) {
        return;  // a check is under way; its answer comes soon
    }
    log(QStringLiteral("ASYNC_LAUNCH: Starting the update check."));
    update_task_.reset();
    update_task_.emplace(async::spawn(nullptr, [this] { return async_check_for_updates(); }));
}

QString MainWindow::update_info_address() const {
    const QString own = ui_->update_url_edit->text().trimmed();
    return own.isEmpty() ? env_.update_info_url : own;
}

void MainWindow::report_update_check_failure(const QString& reason) {
    log(QStringLiteral("Warning: The update check failed: %1. Bidding is not affected; press "
                       "Check for Updates on the Login tab to try again, or set the update "
                       "address under Advanced.")
            .arg(reason));
}

void MainWindow::end_update_check() {
    // Destroying the reply wakes the waiting check at once, which then returns.
    delete update_reply_.data();
}

async::Task<void> MainWindow::async_check_for_updates() {
    return check_for_updates(QPointer<MainWindow>(this));
}

async::Task<void> MainWindow::check_for_updates(QPointer<MainWindow> self) {
    self->log(QStringLiteral("UPDATE_CHECK: Checking for application updates..."));
    if (self->network_ == nullptr) {
        self->network_ = new QNetworkAccessManager(self);
    }
    QNetworkRequest request{QUrl(self->update_info_address())};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = self->network_->get(request);

    // One limit for the whole exchange, not per read.
    bool timed_out = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply.data(), [&timed_out, reply] {
        timed_out = true;
        reply->abort();
    });
    limit.start(self->env_.update_timeout_ms);
    if (!reply->isFinished()) {
        // Not qCoro(signal): its resumption is queued on the reply, so a reply destroyed with the
        // window would leave this task waiting for good.
        self->update_reply_ = reply;
        auto finished = async::Pending<>::next_signal(reply.data(), &QNetworkReply::finished);
        try {
            co_await finished;
        } catch (const std::runtime_error&) {
            co_return;  // the reply went with the closing window (end_update_check)
        }
    }
    limit.stop();
    if (!self || !reply || self->closing_) {
        co_return;
    }
    self->update_reply_ = nullptr;
    reply->deleteLater();

    if (timed_out) {
        self->log(QStringLiteral("UPDATE_CHECK: Timeout while checking for updates."));
        self->report_update_check_failure(
            QStringLiteral("the update address did not answer in time"));
        co_return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        self->log(QStringLiteral("UPDATE_CHECK: Connection error while checking for updates: %1")
                      .arg(reply->errorString()));
        self->report_update_check_failure(
            QStringLiteral("the update address cannot be reached (%1)").arg(reply->errorString()));
        co_return;
    }
    const QByteArray body = reply->readAll();
    if (status.toInt() != 200) {
        self->log(
            QStringLiteral("UPDATE_CHECK: Failed to fetch update info. Server returned %1: %2")
                .arg(status.toInt())
                .arg(QString::fromUtf8(body).left(200)));
        self->report_update_check_failure(
            QStringLiteral("the update address answered with status %1").arg(status.toInt()));
        co_return;
    }
    try {
        self->handle_update_info(body, reply->rawHeader("Content-Type"));
    } catch (const std::exception& e) {
        if (self) {
            const QString text = QString::fromUtf8(e.what());
            self->log(QStringLiteral("UPDATE_CHECK: Error checking for updates: %1\n%2: %3")
                          .arg(text, QString::fromLatin1(async::error_kind(e)), text));
            self->report_update_check_failure(
                QStringLiteral("the update information could not be read (%1)").arg(text));
        }
    }
}

void MainWindow::handle_update_info(const QByteArray& body, const QByteArray& content_type) {
    const QByteArray mime = content_type.split(';').first().trimmed().toLower();
    if (mime != "application/json") {
        throw std::runtime_error("the update info is not served as JSON (Content-Type: '" +
                                 content_type.toStdString() + "')");
    }
    // Bounded in depth: a deeply nested answer is refused while parsing, not on the stack.
    QString parse_error;
    const std::optional<Json> parsed = platform::parse_json_bounded(
        std::string_view(body.constData(), static_cast<std::size_t>(body.size())), &parse_error);
    if (!parsed) {
        throw std::runtime_error("the update info does not parse: " + parse_error.toStdString());
    }
    const Json& info = *parsed;
    if (!info.is_object()) {
        throw std::runtime_error("the update info is not a JSON object");
    }
    log(QStringLiteral("UPDATE_CHECK: Server response: %1")
            .arg(QString::fromStdString(info.dump())));

    const QString latest_text = text_field(info, "version");
    const QString download_url = text_field(info, "download_url");
    if (latest_text.isEmpty() || download_url.isEmpty()) {
        log(QStringLiteral(
            "UPDATE_CHECK: Invalid update info from server (missing version or download_url)."));
        return;
    }
    const Version current = Version::parse(QString::fromLatin1(CURRENT_APP_VERSION));
    const Version latest = Version::parse(latest_text);
    QString notes = text_field(info, "release_notes");
    if (notes.isEmpty()) {
        notes = QStringLiteral("No specific release notes provided.");
    }
    const QString notes_html = release_notes_html(notes);
    const QString force_text = text_field(info, "force_update_below");

    if (!force_text.isEmpty()) {
        const Version force = Version::parse(force_text);
        if (current < force) {
            log(QStringLiteral(
                    "UPDATE_CHECK: Mandatory update required. Current: %1, Force level: %2")
                    .arg(current.normal_form(), force.normal_form()));
            mandatory_update_required_ = true;
            ui_->start_button->setEnabled(false);
            // Start stays greyed whatever the tutor answers: the window says why, for good.
            set_status_line(QStringLiteral("Stopped: update to version %1 to go on bidding")
                                .arg(latest.normal_form()),
                            QStringLiteral("font-style: italic; color: red;"));
            log(QStringLiteral("Warning: This version (%1) may no longer bid: install version %2 "
                               "from the download page, then start the new version.")
                    .arg(current.normal_form(), latest.normal_form()));
            ui_->start_button->setToolTip(
                QStringLiteral("A mandatory update is required to continue."));
            const QString text =
                QStringLiteral(
                    "Your bot version (<b>%1</b>) is outdated and must be updated to "
                    "continue.<br><br>The latest version is <b>%2</b>.<br><br><b>Release "
                    "Notes:</b><br>%3<br><br>The application will be disabled until you update.")
                    .arg(current.normal_form(), latest.normal_form(), notes_html);
            Prompt box{QMessageBox::Critical, QStringLiteral("Mandatory Update Required"), text};
            box.accept_button = QStringLiteral("Go to Download Page");
            box.text_format = Qt::RichText;
            const bool download = ask(box);
            if (download && !env_.open_url(QUrl(download_url))) {
                throw std::runtime_error("could not open the download page in the web browser");
            }
            return;
        }
    }

    if (latest > current) {
        log(QStringLiteral("UPDATE_CHECK: Optional update available. Current: %1, Latest: %2")
                .arg(current.normal_form(), latest.normal_form()));
        const QString text =
            QStringLiteral(
                "A new version (<b>%1</b>) of the bot is available! Would you like to download it "
                "now?<br><br><b>Release Notes:</b><br>%2<br><br>Would you like to go to the "
                "download page?")
                .arg(latest.normal_form(), notes_html);
        Prompt box{QMessageBox::Information, QStringLiteral("Update Available"), text,
                   QMessageBox::Yes};
        box.yes_no = true;
        box.text_format = Qt::RichText;
        const bool download = ask(box);
        if (download && !env_.open_url(QUrl(download_url))) {
            throw std::runtime_error("could not open the download page in the web browser");
        }
        return;
    }
    log(QStringLiteral("UPDATE_CHECK: Application is up to date (v%1).")
            .arg(current.normal_form()));
}

}  // namespace ui
