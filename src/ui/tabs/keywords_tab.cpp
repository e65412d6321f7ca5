#include "ui/tabs/keywords_tab.h"

#include "browser/settings.h"
#include "ui/tabs/setting_bindings.h"

namespace ui {

namespace {

detail::WordListTexts keywords_texts() {
    detail::WordListTexts texts;
    texts.outer_group = QStringLiteral("Keyword Filtering Settings");
    texts.add_group = QStringLiteral("Add Keyword to Ignore List");
    texts.row_label = QStringLiteral("Keyword:");
    texts.placeholder = QStringLiteral("Enter keyword to ignore");
    texts.add_button = QStringLiteral("Add Keyword");
    texts.list_group = QStringLiteral("Ignored Keywords List");
    texts.remove_button = QStringLiteral("Remove Selected Keyword(s)");
    texts.enable_check = QStringLiteral("Enable keyword filtering");
    texts.enable_key = browser::settings::KEY_ENABLE_KEYWORD_FILTERING;
    texts.enable_tool_tip = QStringLiteral(
        "If checked, the bot will not bid on questions containing any of the keywords in the "
        "'Ignored Keywords List'.");
    texts.explanation = QStringLiteral(
        "If enabled, the bot will skip questions containing any of these keywords in their title "
        "or details.");
    return texts;
}

}  // namespace

// keywords_texts() is a free function, so it can run before any part of the tab exists. The braced
// messages and flags are matched by position, so their order has to follow the base class's
// declarations. Once entries are lower-cased, "Essay" and "ESSAY" are the same text, so comparing
// duplicates needs no case folding of its own.
KeywordsTab::KeywordsTab(QWidget* parent)
    : WordListTab(keywords_texts(),
                  {QStringLiteral("Empty Keyword"), QStringLiteral("Keyword cannot be empty."),
                   QStringLiteral("Duplicate Keyword"),
                   QStringLiteral("Please select keyword(s) to remove.")},
                  {/*lower_case=*/true, /*duplicates_ignore_case=*/false}, parent) {}

void KeywordsTab::bind_settings(SettingRowList<KeywordsTab>& rows) {
    rows.list(
        browser::settings::KEY_IGNORED_KEYWORDS_LIST, SaveGroup::Filters,
        [](const KeywordsTab& tab) { return tab.ignored_keywords(); },
        [](KeywordsTab& tab) { tab.set_ignored_keywords({}); },
        [](KeywordsTab& tab, const QString& keyword) {
            tab.append_stored_ignored_keyword(keyword);
        });
    rows.check_box(browser::settings::KEY_ENABLE_KEYWORD_FILTERING, SaveGroup::Filters,
                   [](const KeywordsTab& tab) { return tab.enable_keyword_filtering_check; });
}

}  // namespace ui
