#include "ui/tabs/avoid_clients_tab.h"

#include "browser/settings.h"
#include "ui/tabs/setting_bindings.h"

namespace ui {

namespace {

detail::WordListTexts avoid_clients_texts() {
    detail::WordListTexts texts;
    texts.outer_group = QStringLiteral("Client Filtering Settings");
    texts.add_group = QStringLiteral("Add Client to Avoid List");
    texts.row_label = QStringLiteral("Client Name:");
    texts.placeholder = QStringLiteral("Enter client name to add");
    texts.add_button = QStringLiteral("Add Client");
    texts.list_group = QStringLiteral("Avoided Clients List");
    texts.remove_button = QStringLiteral("Remove Selected Client(s)");
    texts.enable_check = QStringLiteral("Enable avoiding clients");
    texts.enable_key = browser::settings::KEY_ENABLE_AVOID_CLIENTS;
    texts.enable_tool_tip = QStringLiteral(
        "If checked, the bot will use the 'Avoided Clients List' to skip bidding on questions "
        "from these clients.");
    texts.explanation = QStringLiteral(
        "If enabled, the bot will skip questions posted by any of the clients in the 'Avoided "
        "Clients List'.");
    return texts;
}

}  // namespace

// With these flags "MathFan" keeps its capitals, and "mathfan" counts as its duplicate.
AvoidClientsTab::AvoidClientsTab(QWidget* parent)
    : WordListTab(avoid_clients_texts(),
                  {QStringLiteral("Empty Name"), QStringLiteral("Client name cannot be empty."),
                   QStringLiteral("Duplicate Client"),
                   QStringLiteral("Please select client(s) to remove.")},
                  {/*lower_case=*/false, /*duplicates_ignore_case=*/true}, parent) {}

void AvoidClientsTab::bind_settings(SettingRowList<AvoidClientsTab>& rows) {
    rows.list(
        browser::settings::KEY_AVOID_CLIENTS_LIST, SaveGroup::Filters,
        [](const AvoidClientsTab& tab) { return tab.avoided_clients(); },
        [](AvoidClientsTab& tab) { tab.set_avoided_clients({}); },
        [](AvoidClientsTab& tab, const QString& name) { tab.append_stored_avoided_client(name); });
    rows.check_box(browser::settings::KEY_ENABLE_AVOID_CLIENTS, SaveGroup::Filters,
                   [](const AvoidClientsTab& tab) { return tab.enable_avoid_clients_check; });
}

}  // namespace ui
