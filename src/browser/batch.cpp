#include "browser/batch.h"

#include <QDir>
#include <QHash>

#include <algorithm>

#include "async/cancellation.h"
#include "async/pacing.h"
#include "browser/bid_placement.h"
#include "browser/bid_stats.h"
#include "browser/deadline_text.h"
#include "browser/filters.h"
#include "browser/history_files.h"
#include "browser/log.h"
#include "browser/messaging.h"
#include "browser/question_ids.h"
#include "browser/review_queue.h"
#include "browser/runner.h"

namespace browser {

namespace {

using Json = nlohmann::ordered_json;

QString text_of(const Json& record, const char* key, const QString& fallback = {}) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                 : fallback;
}

std::optional<double> number_of(const Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_number()) {
        return std::nullopt;
    }
    return it->get<double>();
}

// A non-empty text, else nothing.
std::optional<QString> filled_text(const Json& record, const char* key) {
    const QString text = text_of(record, key);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString messaging_suffix(const QString& messaging_status) {
    if (messaging_status == QLatin1String("message_sent")) {
        return QStringLiteral(", Messaged");
    }
    if (messaging_status != QLatin1String(NOT_ATTEMPTED_MESSAGING_STATUS) &&
        messaging_status != QLatin1String("auto_messaging_disabled")) {
        return QStringLiteral(", Msg Failed (%1)").arg(messaging_status);
    }
    return {};
}

QString status_text(const BidResult& result, bool sponsoring_on, const QString& messaging_status) {
    if (result.was_already_bid) {
        return QStringLiteral("Skipped (Already Bid)");
    }
    if (!result.regular_bid_attempted) {
        return QStringLiteral("Bid Failed/Skipped");
    }
    QString verdict = result.sponsor_successful ? QStringLiteral("Bid & Sponsor Successful")
                      : sponsoring_on           ? QStringLiteral("Bid Successful, Sponsor Issue")
                                                : QStringLiteral("Bid Successful");
    return verdict + messaging_suffix(messaging_status);
}

Json question_event(const QuestionRecord& question, const BidResult& result, bool sponsoring_on,
                    const QString& messaging_status) {
    const Json& detail = result.detail_page_data;
    std::optional<double> amount = number_of(detail, "price");
    if (!amount) {
        amount = number_of(question, "price");
    }
    const bool fresh_success =
        result.regular_bid_attempted && !result.was_already_bid &&
        (result.bid_status_reason == QLatin1String("bid_successful") ||
         result.bid_status_reason == QLatin1String("bid_successful_sponsored"));
    Json event = Json::object();
    event["type"] = QUESTION_EVENT_TYPE;
    event["title"] = text_of(question, "title", QStringLiteral("N/A")).toStdString();
    event["url"] = text_of(question, "url").toStdString();
    event["subject"] =
        filled_text(detail, "subject").value_or(text_of(question, "field")).toStdString();
    event["amount_str"] =
        (amount ? QStringLiteral("$") + format_money(*amount) : QStringLiteral("N/A"))
            .toStdString();
    if (auto client = filled_text(detail, "client_name")) {
        event["client"] = client->toStdString();
    } else {
        const auto it = question.find("client_name");
        event["client"] = it != question.end() && it->is_string() ? *it : Json(nullptr);
    }
    event["reason"] = fresh_success ? std::string() : result.bid_status_reason.toStdString();
    event["status_text"] = status_text(result, sponsoring_on, messaging_status).toStdString();
    return event;
}

MessageDetails message_details(const QString& title, const QuestionRecord& question,
                               const BidResult& result) {
    const Json& detail = result.detail_page_data;
    MessageDetails details;
    details.title = title;
    const auto detail_price = number_of(detail, "price");
    details.price =
        detail_price && *detail_price != 0 ? detail_price : number_of(question, "price");
    details.client_name = filled_text(detail, "client_name");
    if (!details.client_name) {
        const auto it = question.find("client_name");
        if (it != question.end() && it->is_string()) {
            details.client_name = QString::fromStdString(it->get<std::string>());
        }
    }
    details.url = text_of(question, "url");
    return details;
}

void record_outcome(ProcessedQuestionStore& store, const QString& id, const QString& title,
                    const QString& url, const BidResult& result, const QString& messaging_status,
                    const SettingsRecord& settings) {
    store.record(id, make_processed_entry(title, url, result.bid_status_reason, iso_timestamp_now(),
                                          result.regular_bid_attempted, result.was_already_bid,
                                          result.sponsor_successful, messaging_status));
    save_processed_question_data(store,
                                 QDir(settings::user_data_path(settings))
                                     .filePath(QString::fromLatin1(PROCESSED_QUESTIONS_FILE)));
}

// One handled question in the results: opened, then bid on or the reason it was not, sponsored
// and messaged.
void record_question_stats(const SettingsRecord& settings, const BidResult& result,
                           const QString& messaging_status, const StatusCallback& status) {
    BidCounts delta;
    delta.opened = 1;
    const bool bid_placed =
        result.regular_bid_attempted && !result.was_already_bid &&
        result.bid_status_reason.startsWith(QLatin1String(BID_REASON_SUCCESSFUL));
    if (bid_placed) {
        delta.bid = 1;
    } else {
        delta.reasons[reason_name(result.bid_status_reason)] = 1;
    }
    if (result.sponsor_successful) {
        delta.sponsored = 1;
        delta.sponsor_spent_cents = result.sponsor_cents;
    }
    if (messaging_status == QLatin1String("message_sent")) {
        delta.messaged = 1;
    }
    status.record_stats(
        QDir(settings::user_data_path(settings)).filePath(QString::fromLatin1(BID_STATS_FILE)),
        delta, async::pacing().now());
}

// Network failures per question identifier in the current browser session.
QHash<QString, NetworkRetryRecord>& network_retries() {
    static QHash<QString, NetworkRetryRecord> records;
    return records;
}

bool is_network_failure(const BidResult& result) {
    return !result.failure_text.isEmpty() && is_network_error(result.failure_text);
}

// Whether the question's listed deadline lies behind `now`; an unreadable one has not passed.
bool deadline_passed(const QuestionRecord& question, const QDateTime& now) {
    const QString text = text_of(question, "deadline");
    if (text.isEmpty()) {
        return false;
    }
    const DeadlineHours reading = read_deadline_hours(text, DeadlineContext::Listing, now);
    return reading.outcome == DeadlineHours::Outcome::Hours && reading.hours <= 0;
}

qint64 span_seconds(const NetworkRetryRecord& record) {
    return record.first_failure.secsTo(record.last_failure);
}

// A question the tutor wants to see first: into the review queue with what would have been bid,
// not into the processed store (the decision settles it later), counted as parked.
void park_for_review(const QuestionRecord& question, const BidResult& result,
                     const SettingsRecord& settings, const StatusCallback& status) {
    const QDateTime now = async::pacing().now();
    ReviewItem item;
    item.url = text_of(question, "url");
    item.id = extract_question_id(item.url);
    item.title = text_of(question, "title", QStringLiteral("Unknown Title"));
    item.subject =
        filled_text(result.detail_page_data, "subject").value_or(text_of(question, "field"));
    item.client = filled_text(result.detail_page_data, "client_name")
                      .value_or(text_of(question, "client_name"));
    item.deadline = text_of(question, "deadline");
    item.price = result.price.value_or(0.0);
    item.pay_now = result.proposed_pay_now;
    item.pay_when_done = result.proposed_pay_when_done;
    item.sponsor_amount = result.proposed_sponsor;
    const double threshold = settings::review_min_price(settings);
    item.passed_because = result.price
                              ? QStringLiteral("Passed every filter; $%1 is at or above $%2.")
                                    .arg(format_money(*result.price), format_money(threshold))
                              : QStringLiteral("Passed every filter; no price could be read.");
    item.parked_at = now;
    item.expires_at = now.addSecs(60LL * settings::review_timeout_minutes(settings));
    if (!review_queue().park(item)) {
        return;
    }
    log_info(QStringLiteral("Parked for review: %1 (ID: %2) until %3.")
                 .arg(item.title, item.id, iso_timestamp(item.expires_at)));
    BidCounts delta;
    delta.parked = 1;
    status.record_stats(
        QDir(settings::user_data_path(settings)).filePath(QString::fromLatin1(BID_STATS_FILE)),
        delta, now);
    if (status) {
        status.report(QStringLiteral("REVIEW: '%1' ($%2) waits for your approval on the Review "
                                     "tab until %3.")
                          .arg(item.title, format_money(item.price),
                               item.expires_at.toLocalTime().toString(QStringLiteral("HH:mm"))));
        nlohmann::ordered_json event = nlohmann::ordered_json::object();
        event["type"] = REVIEW_QUEUE_EVENT_TYPE;
        event["parked"] = item.id.toStdString();
        status.send_event(event);
    }
}

// A card for a question the review lane settled without a bid.
nlohmann::ordered_json review_outcome_event(const ReviewItem& item, const QString& reason,
                                            const QString& status_text) {
    nlohmann::ordered_json event = nlohmann::ordered_json::object();
    event["type"] = QUESTION_EVENT_TYPE;
    event["title"] = item.title.toStdString();
    event["url"] = item.url.toStdString();
    event["subject"] = item.subject.toStdString();
    event["amount_str"] = (QStringLiteral("$") + format_money(item.price)).toStdString();
    event["client"] = item.client.isEmpty() ? nlohmann::ordered_json(nullptr)
                                            : nlohmann::ordered_json(item.client.toStdString());
    event["reason"] = reason.toStdString();
    event["status_text"] = status_text.toStdString();
    return event;
}

}  // namespace

std::vector<QuestionRecord> settle_review_decisions(const std::vector<QuestionRecord>& listed,
                                                    const SettingsRecord& settings,
                                                    const StatusCallback& status) {
    const QDateTime now = async::pacing().now();
    std::vector<ReviewResolution> resolved = review_queue().take_resolved(
        now, settings::review_timeout_bids(settings) ? ReviewTimeoutAction::Bid
                                                     : ReviewTimeoutAction::Skip);
    std::vector<QuestionRecord> to_bid;
    if (resolved.empty()) {
        return to_bid;
    }
    auto& store = processed_question_store();
    const QString processed_file = QDir(settings::user_data_path(settings))
                                       .filePath(QString::fromLatin1(PROCESSED_QUESTIONS_FILE));
    BidCounts delta;
    for (const ReviewResolution& resolution : resolved) {
        const ReviewItem& item = resolution.item;
        QString reason = resolution.reason;
        if (resolution.bid) {
            const auto still_listed =
                std::find_if(listed.begin(), listed.end(), [&](const QuestionRecord& question) {
                    return extract_question_id(text_of(question, "url")) == item.id;
                });
            if (still_listed != listed.end()) {
                ++delta.review_approved;
                log_info(QStringLiteral("Review approved: %1 (ID: %2) is bid in this cycle.")
                             .arg(item.title, item.id));
                to_bid.push_back(with_review_approval(
                    *still_listed, {item.pay_now, item.pay_when_done, item.sponsor_amount}));
                continue;
            }
            reason = QString::fromLatin1(REVIEW_QUESTION_GONE_REASON);
            ++delta.reasons[reason];
        } else {
            ++delta.review_skipped;
        }
        log_info(QStringLiteral("Review settled: %1 (ID: %2, Reason: %3)")
                     .arg(item.title, item.id, reason));
        store.record(item.id, make_processed_entry(
                                  item.title, item.url, reason, iso_timestamp_now(), false, false,
                                  false, QString::fromLatin1(NOT_ATTEMPTED_MESSAGING_STATUS)));
        if (status) {
            const QString shown = reason == QLatin1String(REVIEW_QUESTION_GONE_REASON)
                                      ? QStringLiteral("Review: Question Gone")
                                  : reason == QLatin1String(REVIEW_TIMED_OUT_REASON)
                                      ? QStringLiteral("Review: Timed Out, Skipped")
                                      : QStringLiteral("Review: Skipped");
            status.send_event(review_outcome_event(item, reason, shown));
        }
    }
    save_processed_question_data(store, processed_file);
    status.record_stats(
        QDir(settings::user_data_path(settings)).filePath(QString::fromLatin1(BID_STATS_FILE)),
        delta, now);
    if (status) {
        nlohmann::ordered_json event = nlohmann::ordered_json::object();
        event["type"] = REVIEW_QUEUE_EVENT_TYPE;
        status.send_event(event);
    }
    return to_bid;
}

bool note_network_failure(NetworkRetryRecord& record, const QDateTime& when, bool deadline_passed) {
    if (record.cycles == 0) {
        record.first_failure = when;
    }
    record.last_failure = when;
    ++record.cycles;
    const bool outlasted =
        span_seconds(record) >= NETWORK_RETRY_SPAN_SECONDS && record.cycles >= NETWORK_RETRY_CYCLES;
    return !outlasted && !deadline_passed;
}

std::optional<NetworkRetryRecord> network_retry_of(const QString& id) {
    const auto it = network_retries().constFind(id);
    if (it == network_retries().constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void reset_network_failures() {
    network_retries().clear();
}

async::Task<void> _process_question_batch(devtools::Page& page,
                                          std::vector<QuestionRecord> questions_to_process,
                                          double down, double pay_after,
                                          SettingsRecord /*bot_settings*/, StatusCallback status,
                                          QString batch_type, LatestSettings get_latest_settings) {
    auto& pace = async::pacing();
    if (questions_to_process.empty()) {
        if (status) {
            status.report(
                QStringLiteral("No new questions to process in this %1.").arg(batch_type));
        }
        co_return;
    }
    if (status) {
        status.report(QStringLiteral("Processing batch of %1 new questions from %2...")
                          .arg(questions_to_process.size())
                          .arg(batch_type));
    }
    auto& store = processed_question_store();
    const QuestionRecord last = questions_to_process.back();
    for (const QuestionRecord& question : questions_to_process) {
        co_await pace.sleep(pace.uniform(1.2, 3.5));
        const QString url = text_of(question, "url");
        const QString id = extract_question_id(url);
        const QString title = text_of(question, "title", QStringLiteral("Unknown Title"));
        log_info(
            QStringLiteral("Batch Processor: Attempting to bid on %1 (ID: %2)").arg(title, id));

        const SettingsRecord settings = get_latest_settings();
        const BidResult result = co_await place_bid(page, question, down, pay_after, settings);

        QString messaging_status = QString::fromLatin1(NOT_ATTEMPTED_MESSAGING_STATUS);
        if (result.regular_bid_attempted && !result.was_already_bid &&
            settings::enable_auto_messaging(settings)) {
            messaging_status = co_await send_custom_message(
                page, settings, message_details(title, question, result), status);
            log_info(QStringLiteral("Auto-messaging attempt for '%1' completed with status: %2")
                         .arg(title, messaging_status));
        }

        // A network failure says nothing about the question: leave it unrecorded so that a later
        // cycle tries again, until the failures have lasted (a bid that did go through is found
        // by the already-bid check then).
        bool retry_later = false;
        if (!result.parked && is_network_failure(result)) {
            const QDateTime now = pace.now();
            NetworkRetryRecord& record = network_retries()[id];
            retry_later = note_network_failure(record, now, deadline_passed(question, now));
            const QString span = QString::number(span_seconds(record));
            const QString cycles = QString::number(record.cycles);
            if (retry_later) {
                log_warning(QStringLiteral("Network failure on %1 (ID: %2, attempt %3, for %4 s, "
                                           "Reason: %5); not recorded, it is tried again in a "
                                           "later cycle.")
                                .arg(title, id, cycles, span, result.bid_status_reason));
                if (status) {
                    status.report(QStringLiteral("Warning: Network trouble on '%1' (attempt %2, "
                                                 "for %3 s): it will be tried again in a later "
                                                 "cycle.")
                                      .arg(title, cycles, span));
                }
            } else {
                log_warning(QStringLiteral("Network failure on %1 (ID: %2) for %3 s in %4 cycles: "
                                           "recorded with its last reason (%5).")
                                .arg(title, id, span, cycles, result.bid_status_reason));
            }
        }
        if (result.parked) {
            park_for_review(question, result, settings, status);
        } else if (!retry_later) {
            network_retries().remove(id);
            record_outcome(store, id, title, url, result, messaging_status, settings);
            record_question_stats(settings, result, messaging_status, status);
            log_info(QStringLiteral("Processed (%1): %2 (ID: %3, Reason: %4)")
                         .arg(batch_type, title, id, result.bid_status_reason));
            if (status) {
                status.send_event(question_event(
                    question, result, settings::enable_sponsor_bids(settings), messaging_status));
            }
        }
        if (question != last) {
            try {
                co_await pace.sleep(pace.uniform(2.5, 4.0));
            } catch (const async::Cancelled&) {
                log_info(QStringLiteral("Batch processing cancelled during inter-bid sleep."));
                throw;
            }
        }
    }
    if (status) {
        status.report(QStringLiteral("Finished processing batch from %1.").arg(batch_type));
    }
}

}  // namespace browser
