#pragma once

// The text rules of the open-question list: what a list entry's title, rendered text and client
// link say about the question. They are pure so the page reader only collects texts and calls
// them, and so the detail page checks can share the client-name rule.

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace browser {

// One listed question: an ordered object with the keys title, url, bid_count, timestamp, field,
// price (number or null), deadline (a copy of timestamp) and client_name (text or null).
using QuestionRecord = nlohmann::ordered_json;

// The white space of the text rules: every Unicode blank, line breaks (also U+0085, U+2028,
// U+2029) and no-break spaces included, since rendered texts carry all of them. As the inside of
// a regular-expression character class, for patterns that must agree with trim_white_space.
inline constexpr char WHITE_SPACE_RANGES[] =
    "\\x{09}-\\x{0d}\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}"
    "\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}";

bool is_white_space(char32_t c);
// The text without WHITE_SPACE_CLASS characters at either end.
QString trim_white_space(const QString& text);

// The record's url for a title link's href: one beginning with "/" is put on
// marketplace_base_url(); any other value stays exactly as listed.
QString listing_url(const QString& href);

// An amount in a text is decimal digits with optional thousands separators ("," before each
// group of three) and an optional decimal part: "25.50" is 25.5, "1,200" is 1200, "1,200.75" is
// 1200.75. Digits not joined by a separator or a decimal point are separate amounts.

// The listed price: the first amount right after a "$" in the title, else in the entry's whole
// rendered text; nullopt when neither has one.
std::optional<double> listing_price(const QString& title, const QString& entry_text);

// The last amount anywhere in a text ("Budget: $40 (2 bids)" gives 2); nullopt without digits.
std::optional<double> last_amount(const QString& text);

// The client name announced in a text ("Question by", "Posted by" or "Client:", white space, then
// an ASCII capital followed by ASCII letters, white space, "." and "-"), trimmed and without one
// trailing parenthesised part. The listing matches case-sensitively; the detail page's source
// fallback passes Qt::CaseInsensitive. nullopt without a match.
std::optional<QString> client_name_from_text(const QString& text,
                                             Qt::CaseSensitivity cs = Qt::CaseSensitive);

// The client name a client (member) link's rendered text gives: the trimmed text, when the text
// is non-empty, not all digits, and longer than 2 characters before trimming; else nullopt.
std::optional<QString> client_name_from_link_text(const QString& link_text);

// The listing's client-name rule: the entry text's announcement first, then the first client
// link's text (nullopt when the entry has no such link).
std::optional<QString> listing_client_name(const QString& entry_text,
                                           const std::optional<QString>& client_link_text);

// A question record with its eight keys in order; deadline repeats timestamp.
QuestionRecord make_question_record(const QString& title, const QString& url,
                                    const QString& bid_count, const QString& timestamp,
                                    const QString& field, std::optional<double> price,
                                    const std::optional<QString>& client_name);

}  // namespace browser
