#pragma once

// The marketplace's page elements as the stages find them: one table keyed by what each element
// is, so that the generated class names live in one place. Selectors are CSS plus the
// `:has-text("...")` pseudo-class of our DevTools client's selector engine.

#include <QString>

#include <array>
#include <string_view>

namespace browser {

struct SelectorEntry {
    std::string_view key;
    std::string_view selector;
    // What the element is, in the tutor's words ("the bid form's pay-now field").
    std::string_view name;
};

class SelectorTable {
  public:
    static constexpr std::size_t SIZE = 37;
    explicit constexpr SelectorTable(std::array<SelectorEntry, SIZE> entries) : entries_(entries) {}

    // The selector of `key`; an unknown key is a programming error and throws std::out_of_range.
    QString operator[](std::string_view key) const;
    bool contains(std::string_view key) const;
    // The plain name of `key`; an unknown key throws std::out_of_range.
    QString name(std::string_view key) const;
    constexpr std::size_t size() const { return entries_.size(); }
    constexpr auto begin() const { return entries_.begin(); }
    constexpr auto end() const { return entries_.end(); }

  private:
    std::array<SelectorEntry, SIZE> entries_;
};

extern const SelectorTable SELECTORS;

// Phrases that identify a security-verification page, lower case, in the order they are tested.
inline constexpr std::array<std::string_view, 14> SECURITY_VERIFICATION_PATTERNS = {
    "performing security verification",
    "security service to protect against malicious bots",
    "verifies you are not a bot",
    "checking if the site connection is secure",
    "please wait while we verify",
    "verify you are human",
    "verifying your connection",
    "verify that you are human",
    "403 forbidden",
    "access denied",
    "just a moment",
    "checking your browser",
    "error 403",
    "security challenge",
};

// Selectors the stages write directly rather than through the table.
inline constexpr char QUESTION_LIST_CONTAINER[] = "section ul";
inline constexpr char LOGIN_GENERAL_ERROR[] = "div.error-message, .alert-danger";

}  // namespace browser
