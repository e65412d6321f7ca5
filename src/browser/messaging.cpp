#include "browser/messaging.h"

#include <QDir>

#include <optional>

#include "async/errors.h"
#include "async/pacing.h"
#include "async/retry.h"
#include "browser/errors.h"
#include "browser/log.h"
#include "browser/outcome_wait.h"
#include "browser/selectors.h"
#include "browser/verification.h"

namespace browser {

namespace {

using devtools::WaitUntil;

// Time-outs are recognised by the name error_kind gives, not by their type, so a change to that
// name would turn them into ordinary failures here.
bool is_timeout(const std::exception& error) {
    return QLatin1String(async::error_kind(error)) == QLatin1String("TimeoutError");
}

// The coroutines below call their callback status_channel because a parameter named status would
// hide this helper.
QString status(const char* text) {
    return QString::fromLatin1(text);
}

enum class Step { Done, TimedOut };

// Opens the tutor's bid page from the question page. A time-out means the question page offers
// no way there; any other failure is the caller's to report.
async::Task<Step> open_bid_page(devtools::Page& page) {
    bool timed_out = false;
    try {
        auto button = co_await page.wait_for_selector(SELECTORS["message_goto_bid_button"], 7000);
        co_await button->click();
        log_info(QStringLiteral("'Goto bid (placed)' button clicked."));
        co_await handle_security_verification(page);
        co_await page.wait_for_load_state(WaitUntil::DomContentLoaded, 10000);
    } catch (const std::exception& error) {
        if (!is_timeout(error)) {
            throw;
        }
        timed_out = true;
    }
    co_return timed_out ? Step::TimedOut : Step::Done;
}

// Only a step of Done with neither flag set means that the send button was clicked.
struct FormStep {
    Step step = Step::Done;
    bool send_inactive = false;
    bool honesty_unchecked = false;
};

const QString IS_CHECKED = QStringLiteral("(el) => el.checked === true");

async::Task<bool> is_checked(devtools::ElementHandle& box) {
    const devtools::Json checked = co_await box.evaluate(IS_CHECKED);
    co_return checked.is_boolean() && checked.get<bool>();
}

// Ticks the honesty box, puts the message in and sends it. The box comes first: without it the
// form is not the one the message is meant for, and nothing is typed.
async::Task<FormStep> fill_and_send(devtools::Page& page, QString message) {
    FormStep result;
    try {
        auto honesty = co_await page.wait_for_selector(SELECTORS["message_honesty_checkbox"], 5000);
        log_info(
            QStringLiteral("Honesty checkbox found. Page is correct. Proceeding to send "
                           "message."));
        // Ticked, not toggled: a box that is already ticked (a retry, a remembered form) would
        // be unticked by another click.
        const bool ticked_before = co_await is_checked(*honesty);
        if (!ticked_before) {
            co_await honesty->click_forced();
        }
        co_await async::pacing().sleep(0.5);
        if (!ticked_before) {
            const bool ticked = co_await is_checked(*honesty);
            if (!ticked) {
                log_error(QStringLiteral("Honesty checkbox is still unchecked after clicking it."));
                result.honesty_unchecked = true;
                co_return result;
            }
        }
        auto textarea = co_await page.wait_for_selector(SELECTORS["message_textarea"], 5000);
        co_await textarea->fill(message);
        log_info(QStringLiteral("Message typed into textarea."));
        auto send = co_await page.wait_for_selector(SELECTORS["message_send_button"], 5000);
        const bool enabled = co_await send->is_enabled();
        if (!enabled) {
            log_error(QStringLiteral("Send message button is not active."));
            result.send_inactive = true;
        } else {
            co_await send->click();
            log_info(QStringLiteral("Send message button clicked."));
            // A tutor's glance after sending; the outcome is waited for on its own.
            co_await async::pacing().sleep(2.0);
        }
    } catch (const std::exception& error) {
        if (!is_timeout(error)) {
            throw;
        }
        result.step = Step::TimedOut;
    }
    co_return result;
}

// True once one of the notices a send ends with shows; nullopt before.
async::Task<std::optional<bool>> read_send_notice(devtools::Page& page) {
    for (const char* key :
         {"message_success_confirm_1", "message_success_confirm_2", "message_failure_confirm"}) {
        const auto notice = co_await page.query_selector(SELECTORS[key]);
        if (notice) {
            co_return true;
        }
    }
    co_return std::nullopt;
}

async::Task<QString> judge_result(devtools::Page& page, SettingsRecord settings,
                                  MessageDetails details, StatusCallback status_channel) {
    // The marketplace's notice, whenever it comes within its time; none at all is judged below.
    auto waiting = wait_for_outcome<bool>([&page] { return read_send_notice(page); });
    co_await std::move(waiting);
    auto confirmed = co_await page.query_selector(SELECTORS["message_success_confirm_1"]);
    if (!confirmed) {
        confirmed = co_await page.query_selector(SELECTORS["message_success_confirm_2"]);
    }
    if (confirmed) {
        log_info(QStringLiteral("Message sent successfully (confirmation element found)."));
        const HistoryRecord record = make_message_record(details, iso_timestamp_now());
        // A record that cannot be stored does not unsend the message: the status stays.
        save_messaged_client_data(
            record, QDir(settings::user_data_path(settings)).filePath(MESSAGED_CLIENTS_FILE),
            status_channel);
        if (status_channel) {
            status_channel.send_event(make_messaged_client_event(record));
        }
        co_return status(MESSAGE_STATUS_SENT);
    }
    const auto refusal = co_await page.query_selector(SELECTORS["message_failure_confirm"]);
    if (refusal) {
        const QString reason = co_await refusal->inner_text();
        log_warning(
            QStringLiteral("Messaging not allowed for this client. Reason: '%1'").arg(reason));
        co_return status(MESSAGE_STATUS_NOT_ALLOWED);
    }
    log_warning(QStringLiteral("Could not determine the outcome of sending the message."));
    co_return status(MESSAGE_STATUS_OUTCOME_UNKNOWN);
}

async::Task<QString> message_flow(devtools::Page& page, SettingsRecord settings,
                                  MessageDetails details, StatusCallback status_channel) {
    if (!settings::enable_auto_messaging(settings)) {
        co_return status(MESSAGE_STATUS_DISABLED);
    }
    const QStringList messages = settings::custom_messages(settings);
    if (messages.isEmpty()) {
        log_warning(
            QStringLiteral("Auto-messaging enabled, but no custom messages are configured."));
        co_return status(MESSAGE_STATUS_NO_MESSAGES);
    }
    // One draw serves both attempts, so a retry sends the same text.
    const QString message = messages.at(async::pacing().randint(0, messages.size() - 1));
    const QString title = details.title.value_or(QStringLiteral("N/A"));
    log_info(QStringLiteral("Attempting to send auto-message for question: '%1'").arg(title));

    constexpr int ATTEMPTS = 2;
    // The status once an attempt settles it; none while the honesty box is still missing.
    std::optional<QString> settled;
    auto attempts =
        async::retry_with_pauses({.max_attempts = ATTEMPTS}, [&](int n) -> async::Task<bool> {
            const int attempt = n + 1;
            log_info(QStringLiteral("Messaging attempt %1/%2 for '%3'")
                         .arg(QString::number(attempt), QString::number(ATTEMPTS), title));
            const Step opened = co_await open_bid_page(page);
            if (opened == Step::TimedOut) {
                log_warning(QStringLiteral("The specific 'Goto bid (placed)' button was not found "
                                           "for '%1'. Aborting messaging.")
                                .arg(title));
                settled = status(MESSAGE_STATUS_GOTO_BID_NOT_FOUND);
                co_return true;
            }
            const FormStep form = co_await fill_and_send(page, message);
            if (form.send_inactive) {
                settled = status(MESSAGE_STATUS_SEND_INACTIVE);
                co_return true;
            }
            if (form.honesty_unchecked) {
                settled = status(MESSAGE_STATUS_HONESTY_BOX_UNCHECKED);
                co_return true;
            }
            if (form.step == Step::Done) {
                settled = co_await judge_result(page, settings, details, status_channel);
                co_return true;
            }
            log_warning(QStringLiteral("Attempt %1: Honesty checkbox not found. This indicates "
                                       "the wrong page was loaded.")
                            .arg(attempt));
            if (attempt == ATTEMPTS) {
                co_return false;
            }
            log_info(QStringLiteral("Navigating back to retry."));
            bool went_back = true;
            QString back_error;
            try {
                co_await page.go_back(WaitUntil::DomContentLoaded);
            } catch (const std::exception& error) {
                went_back = false;
                back_error = error_text(error);
            }
            if (!went_back) {
                log_error(QStringLiteral("Could not navigate back to retry messaging: %1")
                              .arg(back_error));
                settled = status(MESSAGE_STATUS_NAV_BACK_ERROR);
                co_return true;
            }
            co_return false;
        });
    co_await std::move(attempts);
    if (settled) {
        co_return *settled;
    }
    log_error(QStringLiteral("Honesty checkbox not found after %1 attempts for '%2'. Aborting "
                             "message send.")
                  .arg(QString::number(ATTEMPTS), title));
    co_return status(MESSAGE_STATUS_HONESTY_BOX_NOT_FOUND);
}

}  // namespace

// Title and url get their placeholders here, while client_name and price are handed on as
// optionals, absent or not.
HistoryRecord make_message_record(const MessageDetails& details, const QString& timestamp) {
    return make_messaged_client_record(timestamp, details.client_name,
                                       details.title.value_or(QStringLiteral("N/A")), details.price,
                                       details.url.value_or(QStringLiteral("#")));
}

nlohmann::ordered_json make_messaged_client_event(const HistoryRecord& record) {
    nlohmann::ordered_json event = {{"type", MESSAGED_CLIENT_EVENT_TYPE}};
    for (const auto& [key, value] : record.items()) {
        event[key] = value;
    }
    return event;
}

async::Task<QString> send_custom_message(devtools::Page& page, SettingsRecord bot_settings,
                                         MessageDetails details, StatusCallback status_channel) {
    QString result;
    try {
        result = co_await message_flow(page, bot_settings, details, status_channel);
    } catch (const std::exception& error) {
        log_error(QStringLiteral("An unexpected error occurred during send_custom_message: %1\n"
                                 "Error kind: %2")
                      .arg(error_text(error), QLatin1String(async::error_kind(error))));
        result =
            QStringLiteral("messaging_error_(%1)").arg(QLatin1String(async::error_kind(error)));
    }
    co_return result;
}

}  // namespace browser
