#pragma once

// The client message after a new bid: from the question page through "Goto bid (placed)" to the
// tutor's bid page, where the message form asks for the honesty box before anything is sent.
// Each confirmed message is appended to "messaged_clients.json" in the profile directory and
// reported as a messaged_client_event.

#include <QString>
#include "async/task.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "browser/history_files.h"
#include "browser/settings.h"
#include "browser/status.h"
#include "devtools/page.h"

namespace browser {

// Messaging statuses, as stored in messaging_status and shown after "Msg Failed (...)".
inline constexpr char MESSAGE_STATUS_DISABLED[] = "auto_messaging_disabled";
inline constexpr char MESSAGE_STATUS_NO_MESSAGES[] = "messaging_failed_no_messages";
inline constexpr char MESSAGE_STATUS_GOTO_BID_NOT_FOUND[] =
    "messaging_failed_goto_bid_button_not_found";
inline constexpr char MESSAGE_STATUS_SEND_INACTIVE[] = "messaging_failed_send_button_inactive";
inline constexpr char MESSAGE_STATUS_SENT[] = "message_sent";
inline constexpr char MESSAGE_STATUS_NOT_ALLOWED[] = "messaging_not_allowed";
inline constexpr char MESSAGE_STATUS_OUTCOME_UNKNOWN[] = "outcome_unknown";
inline constexpr char MESSAGE_STATUS_NAV_BACK_ERROR[] = "messaging_failed_nav_back_error";
inline constexpr char MESSAGE_STATUS_HONESTY_BOX_NOT_FOUND[] =
    "messaging_failed_honesty_box_not_found";
// The honesty box did not take the tick: sending would be refused, so nothing is typed.
inline constexpr char MESSAGE_STATUS_HONESTY_BOX_UNCHECKED[] =
    "messaging_failed_honesty_box_unchecked";

// What the batch processor knows of the question: the detail page's values first, then the
// listing's. Absent values are written as the record's placeholders ("N/A", "#", null).
struct MessageDetails {
    std::optional<QString> title;
    std::optional<double> price;
    std::optional<QString> client_name;
    std::optional<QString> url;
};

// The messaged-client record for `details` at `timestamp`: timestamp, client_name,
// question_title, amount, url.
HistoryRecord make_message_record(const MessageDetails& details, const QString& timestamp);

// The messaged_client_event: "type" followed by the record's five fields in their order.
nlohmann::ordered_json make_messaged_client_event(const HistoryRecord& record);

// Sends one of the tutor's custom messages (drawn at random) to the client of the question
// whose page is open, and returns the messaging status. Never throws except on a Stop.
async::Task<QString> send_custom_message(devtools::Page& page, SettingsRecord bot_settings,
                                         MessageDetails details, StatusCallback status = {});

}  // namespace browser
