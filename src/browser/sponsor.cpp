#include "browser/sponsor.h"

#include <QDir>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "async/errors.h"
#include "async/pacing.h"
#include "browser/bid_stats.h"
#include "browser/errors.h"
#include "browser/filters.h"
#include "browser/log.h"
#include "browser/outcome_wait.h"
#include "browser/selectors.h"
#include "browser/verification.h"

namespace browser {

namespace {

using devtools::WaitUntil;
// A GCC/Clang extension: the product and bound checks need more than 64 bits.
__extension__ typedef __int128 Int128;

constexpr Int128 INT128_MAX_VALUE = ~(Int128(1) << 127);
constexpr int MAX_POW10 = 38;  // 10^38 < 2^127

Int128 pow10(int n) {
    Int128 value = 1;
    for (int i = 0; i < n; ++i) {
        value *= 10;
    }
    return value;
}

Int128 abs128(Int128 v) {
    return v < 0 ? -v : v;
}

// A finite decimal value m x 10^e. Built from a double's shortest round-trip text, so 0.05 is
// exactly five hundredths and arithmetic on it shows no binary noise.
struct Decimal {
    Int128 m = 0;
    int e = 0;

    static std::optional<Decimal> from_double(double value) {
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        Decimal d;
        bool negative = false;
        bool fraction = false;
        const char* p = buffer;
        if (p < end && *p == '-') {
            negative = true;
            ++p;
        }
        for (; p < end && *p != 'e'; ++p) {
            if (*p == '.') {
                fraction = true;
                continue;
            }
            d.m = d.m * 10 + (*p - '0');  // at most 17 significant digits
            d.e -= fraction ? 1 : 0;
        }
        if (p < end && *p == 'e') {
            int exponent = 0;
            const char* q = p + 1;
            if (q < end && *q == '+') {
                ++q;
            }
            std::from_chars(q, end, exponent);
            d.e += exponent;
        }
        d.m = negative ? -d.m : d.m;
        return d;
    }

    // Exact while the digits fit (shortest texts have at most 17 of them, products 34).
    Decimal times(const Decimal& other) const { return {m * other.m, e + other.e}; }
    Decimal hundredth() const { return {m, e - 2}; }
};

int sign(Int128 v) {
    return (v > 0) - (v < 0);
}

// -1, 0 or 1 as a is below, equal to or above b.
int compare(const Decimal& a, const Decimal& b) {
    const int sa = sign(a.m);
    const int sb = sign(b.m);
    if (sa != sb) {
        return sa < sb ? -1 : 1;
    }
    if (sa == 0) {
        return 0;
    }
    // Same sign: bring the one with the greater exponent down to the other's exponent.
    const bool a_higher = a.e > b.e;
    const Decimal& high = a_higher ? a : b;
    const Decimal& low = a_higher ? b : a;
    const int shift = high.e - low.e;
    int magnitude;  // |high| against |low|
    if (shift > MAX_POW10 || abs128(high.m) > INT128_MAX_VALUE / pow10(shift)) {
        magnitude = 1;  // |high| exceeds anything a mantissa at low's exponent can hold
    } else {
        const Int128 scaled = abs128(high.m) * pow10(shift);
        const Int128 other = abs128(low.m);
        magnitude = (scaled > other) - (scaled < other);
    }
    const int high_vs_low = sa > 0 ? magnitude : -magnitude;
    return a_higher ? high_vs_low : -high_vs_low;
}

Int128 floor_div(Int128 a, Int128 b) {  // b > 0
    const Int128 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The value in cents taken to a multiple of `step` cents, upwards or downwards. Values beyond
// the cents a 64-bit count holds saturate; values below a hundredth of a cent in magnitude
// count as a sliver of a cent on their side of zero.
std::int64_t to_step(const Decimal& d, std::int64_t step, bool up) {
    const int k = d.e + 2;  // d in cents = m x 10^k
    Int128 steps;
    if (k >= 0) {
        if (k > MAX_POW10 || abs128(d.m) > INT128_MAX_VALUE / pow10(k) / 2) {
            return d.m > 0 ? std::numeric_limits<std::int64_t>::max()
                           : std::numeric_limits<std::int64_t>::min();
        }
        const Int128 cents = d.m * pow10(k);
        steps = up ? -floor_div(-cents, step) : floor_div(cents, step);
    } else if (-k > MAX_POW10 - 2) {
        steps = up ? (d.m > 0 ? 1 : 0) : (d.m < 0 ? -1 : 0);
    } else {
        const Int128 divisor = pow10(-k) * step;
        steps = up ? -floor_div(-d.m, divisor) : floor_div(d.m, divisor);
    }
    const Int128 cents = steps * step;
    if (cents > std::numeric_limits<std::int64_t>::max()) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (cents < std::numeric_limits<std::int64_t>::min()) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(cents);
}

Decimal cents_decimal(std::int64_t cents) {
    return {cents, -2};
}

QString cents_text(std::int64_t cents) {
    const bool negative = cents < 0;
    const auto magnitude =
        static_cast<unsigned long long>(negative ? -(cents + 1) : cents) + (negative ? 1ULL : 0ULL);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

bool is_timeout(const std::exception& error) {
    return QLatin1String(async::error_kind(error)) == QLatin1String("TimeoutError");
}

QString reason_with_kind(const char* prefix, const std::exception& error) {
    return QStringLiteral("%1_(%2)").arg(QLatin1String(prefix),
                                         QLatin1String(async::error_kind(error)));
}

double random_pause(int low_ms, int high_ms) {
    return async::pacing().randint(low_ms, high_ms) / 1000.0;
}

enum class PayAnswer { Notice, Confirmation };

// The marketplace's answer to the Pay as the page shows it: its notice, or the confirmation's
// "Yes"; nullopt while neither shows.
async::Task<std::optional<PayAnswer>> read_pay_answer(devtools::Page& page) {
    const auto notice = co_await page.query_selector(SELECTORS["sponsor_error_message"]);
    if (notice) {
        co_return PayAnswer::Notice;
    }
    const auto yes = co_await page.query_selector(SELECTORS["sponsor_confirm_yes_button"]);
    if (yes) {
        const bool shown = co_await yes->is_visible();
        if (shown) {
            co_return PayAnswer::Confirmation;
        }
    }
    co_return std::nullopt;
}

// True once the confirmation's "Yes" is gone (the pop-over closed); nullopt while it shows.
async::Task<std::optional<bool>> read_confirmation_closed(devtools::Page& page) {
    const auto yes = co_await page.query_selector(SELECTORS["sponsor_confirm_yes_button"]);
    if (yes) {
        const bool shown = co_await yes->is_visible();
        if (shown) {
            co_return std::nullopt;
        }
    }
    co_return true;
}

// The marketplace's pop-over flow once the amount is known.
async::Task<SponsorResult> sponsor_flow(devtools::Page& page, QString title, SponsorAmount amount) {
    auto& pace = async::pacing();
    co_await page.reload(WaitUntil::DomContentLoaded, 15000);
    co_await handle_security_verification(page);
    log_info(
        QStringLiteral("Page reloaded for sponsor bid attempt on '%1'. Waiting for elements...")
            .arg(title));
    co_await pace.sleep(random_pause(200, 500));

    const QString button_selector = SELECTORS["sponsor_button"];
    bool button_shown = true;
    try {
        co_await page.wait_for_selector(button_selector, 7000);
    } catch (const std::exception& error) {
        if (!is_timeout(error)) {
            throw;
        }
        button_shown = false;
    }
    if (!button_shown) {
        log_info(QStringLiteral("'Sponsor your Bid!' button not found/visible for '%1'. Assuming "
                                "task already assigned or sponsoring not possible. Skipping "
                                "sponsor.")
                     .arg(title));
        co_return SponsorResult{false, QString::fromLatin1(SPONSOR_REASON_BUTTON_NOT_FOUND)};
    }
    auto button = co_await page.query_selector(button_selector);
    if (!button) {
        log_info(QStringLiteral("'Sponsor your Bid!' button (query) not found for '%1'. Skipping "
                                "sponsor.")
                     .arg(title));
        co_return SponsorResult{false, QString::fromLatin1(SPONSOR_REASON_BUTTON_NOT_FOUND_QUERY)};
    }
    co_await button->click();
    co_await handle_security_verification(page);
    co_await pace.sleep(random_pause(500, 1000));

    auto price_field = co_await page.wait_for_selector(SELECTORS["sponsor_price_input"], 7000);
    const QString amount_text = amount.text();
    co_await price_field->click();
    co_await price_field->press(devtools::select_all_chord());
    co_await price_field->press(QStringLiteral("Backspace"));
    co_await price_field->fill(amount_text);

    auto pay_button = co_await page.wait_for_selector(SELECTORS["sponsor_pay_button"], 7000);
    log_info(QStringLiteral("Clicking 'Pay' button for sponsor bid on '%1'.").arg(title));
    co_await pay_button->click();
    co_await handle_security_verification(page);
    co_await pace.sleep(random_pause(1000, 2000));

    // The marketplace answers the Pay with its notice (a rejected amount) or the confirmation
    // pop-over, whenever it gets to it within its time.
    auto reading = wait_for_outcome<PayAnswer>([&page] { return read_pay_answer(page); });
    const std::optional<PayAnswer> answer = co_await std::move(reading);
    if (answer == PayAnswer::Notice) {
        const auto notice = co_await page.query_selector(SELECTORS["sponsor_error_message"]);
        QString notice_text;
        if (notice) {
            const QString shown = co_await notice->inner_text();
            notice_text = trim_white_space(shown);
        }
        log_warning(QStringLiteral("Sponsor bid for '%1' failed. Site validation error: '%2'. "
                                   "Amount tried: $%3")
                        .arg(title, notice_text, amount_text));
        const QString reason = sponsor_validation_reason(notice_text);
        if (reason == QLatin1String(SPONSOR_REASON_UNKNOWN_VALIDATION_ERROR)) {
            log_warning(QStringLiteral("Unknown sponsor validation error for '%1': '%2'")
                            .arg(title, notice_text));
        }
        co_return SponsorResult{false, reason};
    }

    log_info(QStringLiteral("'Pay' button clicked. Waiting for confirmation pop-up with 'Yes' "
                            "button for '%1'.")
                 .arg(title));
    QString confirmation_failure;
    try {
        if (!answer) {
            throw devtools::TimeoutError(async::timeout_message(OUTCOME_BUDGET_MS) +
                                         " Waiting for the confirmation pop-up.");
        }
        auto yes = co_await page.wait_for_selector(SELECTORS["sponsor_confirm_yes_button"], 10000);
        co_await yes->click();
        // Confirmed once the pop-over has closed on the marketplace's answer and nothing more is
        // on its way.
        auto closing = wait_for_outcome<bool>([&page] { return read_confirmation_closed(page); });
        const std::optional<bool> closed = co_await std::move(closing);
        if (!closed) {
            throw devtools::TimeoutError(async::timeout_message(OUTCOME_BUDGET_MS) +
                                         " Waiting for the confirmation pop-up to close.");
        }
        co_await page.wait_for_load_state(WaitUntil::NetworkIdle, 15000);
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Confirmation 'Yes' button not found or click error for '%1' "
                                 "after clicking 'Pay': %2")
                      .arg(title, error_text(error)));
        confirmation_failure = reason_with_kind("sponsor_confirmation_yes_button_issue", error);
    }
    if (!confirmation_failure.isEmpty()) {
        co_return SponsorResult{false, confirmation_failure};
    }
    log_info(QStringLiteral("Sponsor bid 'Yes' clicked for '%1'. Assuming success.").arg(title));
    co_return SponsorResult{true, QString::fromLatin1(SPONSOR_REASON_SUCCESS)};
}

}  // namespace

QString SponsorAmount::text() const {
    return cents_text(cents);
}

SponsorAmount compute_sponsor_amount(double price, const SettingsRecord& settings) {
    const QString mode = settings::sponsor_bid_mode(settings);
    const bool percentage_mode = mode == QLatin1String(settings::SPONSOR_MODE_PERCENTAGE);
    SponsorAmount result;
    std::optional<Decimal> amount;
    if (mode == QLatin1String(settings::SPONSOR_MODE_FIXED)) {
        result.initial = settings::fixed_sponsor_amount(settings);
        amount = Decimal::from_double(result.initial);
        log_info(QStringLiteral("Sponsor mode: Fixed. Fixed amount set to: $%1")
                     .arg(format_money(result.initial)));
    } else {
        if (!percentage_mode) {
            log_warning(QStringLiteral("Unknown sponsor bid mode: '%1'. Defaulting to percentage "
                                       "calculation.")
                            .arg(mode));
        }
        const double percentage = settings::sponsor_bid_percentage(settings);
        result.initial = price * (percentage / 100.0);
        const auto exact_price = Decimal::from_double(price);
        const auto exact_percentage = Decimal::from_double(percentage);
        if (exact_price && exact_percentage) {
            amount = exact_price->times(*exact_percentage).hundredth();
        }
        log_info(QStringLiteral("Sponsor mode: Percentage. Total price: $%1, Percentage: %2%, "
                                "Initial calc: $%3")
                     .arg(format_money(price), QString::number(percentage, 'f', 1),
                          format_money(result.initial)));
    }

    // The cap bounds a share of the price only; a fixed amount is what the tutor asked for.
    const double cap_value = settings::max_sponsor_cap_amount(settings);
    const std::optional<Decimal> cap = settings::enable_max_sponsor_cap(settings) && percentage_mode
                                           ? Decimal::from_double(cap_value)
                                           : std::nullopt;  // an infinite cap is no cap
    if (amount && cap && compare(*amount, *cap) > 0) {
        log_info(QStringLiteral("Sponsor Calc Step 2 (Applying Cap): Initial calc $%1 (mode: %2) "
                                "exceeds cap $%3. Capping.")
                     .arg(format_money(result.initial), mode, format_money(cap_value)));
        amount = cap;
    } else if (!amount && cap && result.initial > 0) {
        amount = cap;  // an endless share of the price is capped like any other
    }
    if (!amount) {
        // Nothing finite to type (a price or setting that is not a number): too low to sponsor.
        result.cents = 0;
        return result;
    }

    result.cents = to_step(*amount, 5, true);
    if (cap && compare(cents_decimal(result.cents), *cap) > 0) {
        log_info(QStringLiteral("Sponsor Calc Step 4 (Adjusting down post-rounding): Rounded "
                                "amount $%1 exceeded cap $%2. Adjusting down.")
                     .arg(cents_text(result.cents), format_money(cap_value)));
        result.cents = to_step(*cap, 5, false);
    }
    return result;
}

QString sponsor_validation_reason(const QString& notice_text) {
    const QString lower = notice_text.toLower();
    if (lower.contains(QLatin1String("multiple of $0.05")) ||
        lower.contains(QLatin1String("must be greater than")) ||
        lower.contains(QLatin1String("lowest sponsor price is now"))) {
        const QVector<uint> code_points = notice_text.toUcs4();
        const QString head =
            QString::fromUcs4(code_points.constData(), std::min(30, code_points.size()));
        return QStringLiteral("sponsor_amount_validation_error_(%1)")
            .arg(QString(head).replace(QLatin1Char(' '), QLatin1Char('_')).toLower());
    }
    return QString::fromLatin1(SPONSOR_REASON_UNKNOWN_VALIDATION_ERROR);
}

bool within_daily_sponsor_budget(std::int64_t spent_cents, std::int64_t amount_cents,
                                 const SettingsRecord& settings) {
    if (!settings::enable_daily_sponsor_budget(settings)) {
        return true;
    }
    const double budget = settings::daily_sponsor_budget_amount(settings);
    if (!std::isfinite(budget)) {
        return budget > 0;
    }
    const auto budget_cents = static_cast<std::int64_t>(std::llround(std::max(0.0, budget) * 100));
    return spent_cents + amount_cents <= budget_cents;
}

namespace {

std::int64_t sponsor_spent_today_cents(const SettingsRecord& settings) {
    const QString path =
        QDir(settings::user_data_path(settings)).filePath(QString::fromLatin1(BID_STATS_FILE));
    const QDate today = async::pacing().now().toLocalTime().date();
    const BidStatsDays days = load_bid_stats(path);
    const auto it = days.find(today);
    return it == days.end() ? 0 : it->second.sponsor_spent_cents;
}

}  // namespace

async::Task<SponsorResult> _attempt_sponsor_bid(devtools::Page& page, QString title, double price,
                                                SettingsRecord settings) {
    SponsorResult result;
    try {
        const SponsorAmount amount = compute_sponsor_amount(price, settings);
        if (amount.too_low()) {
            log_info(QStringLiteral("Initial calculated sponsor amount $%1, adjusted to $%2, is "
                                    "less than $0.05. Skipping sponsor for '%3'.")
                         .arg(format_money(amount.initial), amount.text(), title));
            result.reason = QString::fromLatin1(SPONSOR_REASON_AMOUNT_TOO_LOW);
        } else if (const std::int64_t spent = settings::enable_daily_sponsor_budget(settings)
                                                  ? sponsor_spent_today_cents(settings)
                                                  : 0;
                   !within_daily_sponsor_budget(spent, amount.cents, settings)) {
            log_info(QStringLiteral("Sponsor bid skipped for '%1': daily sponsoring budget $%2 "
                                    "reached (spent $%3 today).")
                         .arg(title, format_money(settings::daily_sponsor_budget_amount(settings)),
                              cents_text(spent)));
            result.reason = QString::fromLatin1(SPONSOR_REASON_DAILY_BUDGET_REACHED);
        } else {
            log_info(QStringLiteral("Attempting to sponsor bid for '%1'. Final adjusted amount "
                                    "(multiple of $0.05): $%2")
                         .arg(title, amount.text()));
            result = co_await sponsor_flow(page, title, amount);
            if (result.success) {
                result.cents = amount.cents;
            }
        }
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Overall error during sponsor bid process for '%1': %2 "
                                 "(Traceback: %3)")
                      .arg(title, error_text(error), QLatin1String(async::error_kind(error))));
        result = SponsorResult{false, reason_with_kind("sponsor_general_error", error)};
    }
    co_return result;
}

}  // namespace browser
