// The activity log: which texts the Log tab shows, the status line rules, the question card, the
// beep after a bid, the order of entries and where structured events go.

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <QtTest>

#include <algorithm>
#include <cmath>
#include "common/test_main.h"

#include "support/window_fixture.h"
#include "ui/run_failures.h"
#include "ui/tabs/clients_log_tab.h"
#include "ui/window_widgets.h"

using ui_test::StdoutCapture;
using ui_test::WindowFixture;

namespace {

// Style sheets are compared as whole strings, so a change of even one space in the window's own
// style text has to be repeated in these constants.
const QString RED_STYLE = QStringLiteral(
    "font-style: normal; font-weight: bold; color: #e74c3c; font-size: 13px; margin-top: 5px;");
const QString GREEN_STYLE = QStringLiteral(
    "font-style: normal; font-weight: bold; color: #27ae60; font-size: 13px; margin-top: 5px;");
// Expected when a message leaves the status line alone, whether or not the message is shown in the
// log.
const QString IDLE_TEXT = QStringLiteral("Status: Idle");

// Builds a complete event in which only the status varies. The subject carries a leading "> ",
// which the card is expected to drop, and the empty reason means that no reason line is drawn.
// card_text_contrast overwrites the reason.
nlohmann::ordered_json question_event(const QString& status_text) {
    nlohmann::ordered_json event = nlohmann::ordered_json::object();
    event["type"] = "question_event";
    event["title"] = "Integrals of rational functions";
    event["url"] = "https://market.example/questions/integrals-123456";
    event["subject"] = "> Calculus";
    event["amount_str"] = "$12.00";
    event["client"] = "student42";
    event["status_text"] = status_text.toStdString();
    event["reason"] = "";
    return event;
}

}  // namespace

// Each test that needs a window builds its own WindowFixture, so log entries, beeps and opened
// addresses do not carry over. Entries arrive either through window->log, as text or JSON, or
// through status_callback().send_event.
class TestActivityLog : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void text_rules_data();
    void text_rules();
    void shown_text_is_escaped_and_keeps_its_lines();
    void newest_entry_first();
    void newest_entry_in_view_when_the_tab_is_shown_data();
    void newest_entry_in_view_when_the_tab_is_shown();
    void status_symbols_have_glyphs_data();
    void status_symbols_have_glyphs();
    void card_is_a_framed_box_apart_from_the_entry_below();
    void card_text_contrast_data();
    void card_text_contrast();
    void question_card_data();
    void question_card();
    void question_event_beep_data();
    void question_event_beep();
    void messaged_client_event_goes_to_the_clients_log();
    void other_values_are_only_echoed();
    void log_links_open_only_web_addresses();
};

void TestActivityLog::text_rules_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("status_text");   // the status line afterwards
    QTest::addColumn<QString>("status_style");  // empty: the login tab's own style, unchanged

    // The offline status names the time of the next try, ten seconds on.
    const QString no_internet = QStringLiteral("{offline}");
    QTest::newRow("refresh count: hidden, bidding")
        << "Refresh: Found 0 questions." << false << QStringLiteral("🟢 Bidding...")
        << GREEN_STYLE;
    QTest::newRow("login success: shown, logged in")
        << "Login successful!" << true << QStringLiteral("✅ Logged in — Scanning for questions...")
        << GREEN_STYLE;
    QTest::newRow("offline: shown, red")
        << "OFFLINE: Attempt 3. Waiting for internet..." << true << no_internet << RED_STYLE;
    QTest::newRow("network error: shown, red")
        << "NETWORK_ERROR: Internet connection issue detected. Waiting for restoration..." << true
        << no_internet << RED_STYLE;
    QTest::newRow("online: shown, green")
        << "ONLINE: Connection restored. Resuming bidding..." << true
        << QStringLiteral("✅ Internet restored — Bidding...") << GREEN_STYLE;
    QTest::newRow("Error: shown") << "Error: Browser gone" << true << IDLE_TEXT << QString();
    QTest::newRow("ERROR: in capitals hidden")
        << "ERROR: Browser gone" << false << IDLE_TEXT << QString();
    QTest::newRow("Error saving settings hidden")
        << "Error saving settings: disk full" << false << IDLE_TEXT << QString();
    QTest::newRow("leading space hidden") << " Error: x" << false << IDLE_TEXT << QString();
    QTest::newRow("Warning: shown") << "Warning: subject unknown" << true << IDLE_TEXT << QString();
    QTest::newRow("developer prefix wins")
        << "DEBUG: Error: in a debug line" << false << IDLE_TEXT << QString();
    QTest::newRow("initial scan hidden")
        << "Initial scan complete. Monitoring..." << false << IDLE_TEXT << QString();
    QTest::newRow("session shown") << "SESSION: Starting a new, optimized browser instance..."
                                   << true << IDLE_TEXT << QString();
    QTest::newRow("cancelled shown")
        << "Bot operation cancelled." << true << IDLE_TEXT << QString();
    QTest::newRow("progress line hidden")
        << "Logging in (attempt 1/3)..." << false << IDLE_TEXT << QString();
    QTest::newRow("cycle wait hidden, next check's time shown")
        << "Cycle complete. Waiting 9s (jitter applied)..." << false << QStringLiteral("{next}")
        << GREEN_STYLE;
    QTest::newRow("login failed shown")
        << "LOGIN_FAILED: Invalid username or password" << true << IDLE_TEXT << QString();
    QTest::newRow("security block hidden")
        << "🔄 SECURITY BLOCK: Restarting browser session..." << false << IDLE_TEXT << QString();
}

void TestActivityLog::text_rules() {
    QFETCH(QString, message);
    QFETCH(bool, shown);
    QFETCH(QString, status_text);
    QFETCH(QString, status_style);

    WindowFixture fixture;
    StdoutCapture out;
    auto window = fixture.make_window();
    const QString idle_style = ui::find_window_widgets(*window).login_status_label->styleSheet();
    const QString before = ui::find_window_widgets(*window).log_text->toPlainText();

    const QTime logged_from = QTime::currentTime();
    window->log(message);
    const QTime logged_to = QTime::currentTime();
    // A status with a time: the clock may move on while the message is handled.
    const QString shown_status = ui::find_window_widgets(*window).login_status_label->text();
    const auto timed = [&](const auto& status_at) {
        status_text = shown_status == status_at(logged_to) ? shown_status : status_at(logged_from);
    };
    if (status_text == QLatin1String("{offline}")) {
        timed([](const QTime& at) { return ui::offline_status(at, 10); });
    } else if (status_text == QLatin1String("{next}")) {
        timed([](const QTime& at) { return ui::next_check_status(at, 9); });
    }

    QCOMPARE(out.count(message), 1);
    QCOMPARE(ui::find_window_widgets(*window).log_text->toPlainText(),
             shown ? message + (before.isEmpty() ? "" : "\n" + before) : before);
    QCOMPARE(ui::find_window_widgets(*window).login_status_label->text(), status_text);
    QCOMPARE(ui::find_window_widgets(*window).login_status_label->styleSheet(),
             status_style.isEmpty() ? idle_style : status_style);
}

void TestActivityLog::shown_text_is_escaped_and_keeps_its_lines() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->log(QStringLiteral("Error: <b>not bold</b> & done\nsecond line"));
    const QString text = ui::find_window_widgets(*window).log_text->toPlainText();
    QVERIFY2(text.startsWith(QStringLiteral("Error: <b>not bold</b> & done")), qPrintable(text));
    // A line break in the message is a line break in the view.
    QVERIFY(text.contains(QStringLiteral("done") + QChar(QChar::LineSeparator) +
                          QStringLiteral("second line")) ||
            text.contains(QStringLiteral("done\nsecond line")));
    QVERIFY(!ui::find_window_widgets(*window).log_text->toHtml().contains(
        QStringLiteral("<b>not bold")));
}

void TestActivityLog::newest_entry_first() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    QStringList expected;
    for (int i = 0; i < 10; ++i) {
        window->log(QStringLiteral("Error: entry %1").arg(i));
        expected.prepend(QStringLiteral("Error: entry %1").arg(i));
    }
    QCOMPARE(ui::find_window_widgets(*window).log_text->toPlainText().split(QLatin1Char('\n')),
             expected);

    // A card goes on top of the texts, and the next text on top of the card.
    window->log(question_event(QStringLiteral("Bid Successful")));
    window->log(QStringLiteral("Error: after the card"));
    const QString text = ui::find_window_widgets(*window).log_text->toPlainText();
    const qsizetype newest = text.indexOf(QStringLiteral("Error: after the card"));
    const qsizetype card =
        text.indexOf(QStringLiteral("Question: Integrals of rational functions"));
    const qsizetype older = text.indexOf(QStringLiteral("Error: entry 9"));
    QCOMPARE(newest, qsizetype(0));
    QVERIFY(newest < card && card < older);
}

// The scroll position could be lost in different ways when the view has never been laid out, is
// hidden again, or is visible during the insertions, so each state has its own row.
void TestActivityLog::newest_entry_in_view_when_the_tab_is_shown_data() {
    QTest::addColumn<bool>("shown_before");
    QTest::addColumn<bool>("hidden_while_logging");
    QTest::newRow("arrive before the Log tab was ever shown") << false << true;
    QTest::newRow("arrive while another tab is shown") << true << true;
    QTest::newRow("arrive while the Log tab is shown") << true << false;
}

void TestActivityLog::newest_entry_in_view_when_the_tab_is_shown() {
    QFETCH(bool, shown_before);
    QFETCH(bool, hidden_while_logging);
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
    int log_index = -1;
    for (int i = 0; i < ui::find_window_widgets(*window).tab_widget->count(); ++i) {
        if (ui::find_window_widgets(*window).tab_widget->tabText(i).remove(QLatin1Char('&')) ==
            QLatin1String("Log")) {
            log_index = i;
        }
    }
    QVERIFY(log_index > 0);
    if (shown_before) {
        ui::find_window_widgets(*window).tab_widget->setCurrentIndex(log_index);
        QTRY_VERIFY(ui::find_window_widgets(*window).log_text->isVisible());
    }
    ui::find_window_widgets(*window).tab_widget->setCurrentIndex(hidden_while_logging ? 0
                                                                                      : log_index);

    // Cards and lines enough to need the scroll bar, the newest last.
    for (int i = 0; i < 30; ++i) {
        window->log(question_event(QStringLiteral("Bid Successful")));
        window->log(QStringLiteral("Error: entry %1").arg(i));
    }
    ui::find_window_widgets(*window).tab_widget->setCurrentIndex(log_index);
    QTRY_VERIFY(ui::find_window_widgets(*window).log_text->isVisible());
    QApplication::processEvents();

    const QScrollBar* bar = ui::find_window_widgets(*window).log_text->verticalScrollBar();
    QVERIFY2(bar->maximum() > bar->minimum(), "the entries should overflow the view");
    QCOMPARE(bar->value(), bar->minimum());
    // The line at the top of the view is the newest entry.
    const QTextCursor top =
        ui::find_window_widgets(*window).log_text->cursorForPosition(QPoint(4, 4));
    QCOMPARE(top.block().text(), QStringLiteral("Error: entry 29"));
}

void TestActivityLog::status_symbols_have_glyphs_data() {
    // Each message puts a different text on the status line, and together they cover the offline,
    // restored, logged-in and bidding states.
    QTest::addColumn<QString>("message");
    QTest::newRow("no internet") << "OFFLINE: Attempt 1. Waiting for internet...";
    QTest::newRow("internet restored") << "ONLINE: Connection restored. Resuming bidding...";
    QTest::newRow("logged in") << "Login successful!";
    QTest::newRow("bidding") << "Refresh: Found 3 questions.";
}

void TestActivityLog::status_symbols_have_glyphs() {
    // An installed font (with the toolkit's fallback) must draw every symbol of the status line:
    // a glyph index of 0 is the empty box of a missing character.
    QFETCH(QString, message);
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->log(message);
    const QString text = ui::find_window_widgets(*window).login_status_label->text();
    QTextLayout layout(text, ui::find_window_widgets(*window).login_status_label->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 index : run.glyphIndexes()) {
            QVERIFY2(index != 0, qPrintable(QStringLiteral("a character of '%1' has no glyph in %2")
                                                .arg(text, run.rawFont().familyName())));
            ++glyphs;
        }
    }
    QVERIFY(glyphs > 0);
}

void TestActivityLog::card_is_a_framed_box_apart_from_the_entry_below() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
    for (int i = 0; i < ui::find_window_widgets(*window).tab_widget->count(); ++i) {
        if (ui::find_window_widgets(*window).tab_widget->tabText(i).remove(QLatin1Char('&')) ==
            QLatin1String("Log")) {
            ui::find_window_widgets(*window).tab_widget->setCurrentIndex(i);
        }
    }
    window->log(QStringLiteral("Error: the line below the card"));
    window->log(question_event(QStringLiteral("Bid Successful")));
    QTRY_VERIFY(ui::find_window_widgets(*window).log_text->isVisible());

    QTextDocument* document = ui::find_window_widgets(*window).log_text->document();
    QTextTable* card = nullptr;
    for (QTextFrame* frame : document->rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            QVERIFY2(card == nullptr, "one card, one table");
            card = table;
        }
    }
    QVERIFY2(card != nullptr, "the card is drawn as a table");
    QCOMPARE(card->rows(), 1);
    QCOMPARE(card->columns(), 1);
    const QTextTableFormat format = card->format();
    QVERIFY(format.border() >= 1);
    QCOMPARE(format.borderStyle(), QTextFrameFormat::BorderStyle_Solid);
    QCOMPARE(format.borderBrush().color(), QColor(QStringLiteral("#e0e0e0")));
    QVERIFY(format.cellPadding() >= 4);
    QVERIFY(card->cellAt(0, 0).firstCursorPosition().block().text().startsWith(
        QStringLiteral("Question:")));

    // The older line below keeps a gap from the card's frame.
    QTextBlock below = document->findBlock(card->lastPosition() + 1);
    while (below.isValid() && !below.text().startsWith(QStringLiteral("Error:"))) {
        below = below.next();
    }
    QVERIFY(below.isValid());
    // Below the card's last line come its padding and frame, then a gap of at least 4 px.
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    const qreal last_line_bottom =
        layout->blockBoundingRect(document->findBlock(card->lastPosition() - 1)).bottom();
    const qreal line_top = layout->blockBoundingRect(below).top();
    const qreal gap = line_top - last_line_bottom - format.cellPadding() - format.border();
    QVERIFY2(gap >= 4, qPrintable(QStringLiteral("gap %1 px").arg(gap)));
}

void TestActivityLog::card_text_contrast_data() {
    QTest::addColumn<QString>("status_text");
    QTest::addColumn<QString>("shown_text");  // the text whose colour is measured
    QTest::newRow("amber status") << "Skipped (Already Bid)"
                                  << "Skipped (Already Bid)";
    QTest::newRow("reason") << "Skipped (Already Bid)"
                            << "already_bid";
    QTest::newRow("label") << "Skipped (Already Bid)"
                           << "Client:";
}

void TestActivityLog::card_text_contrast() {
    // The colours the document actually uses: the text's own, and the card's background.
    QFETCH(QString, status_text);
    QFETCH(QString, shown_text);
    auto event = question_event(status_text);
    event["reason"] = "already_bid";
    QTextDocument document;
    document.setHtml(ui::MainWindow::format_question_log_as_html(event));
    const QTextCursor found = document.find(shown_text);
    QVERIFY(!found.isNull());
    QTextCursor inside(found);
    inside.setPosition(found.selectionEnd());
    QTextTable* card = inside.currentTable();
    QVERIFY2(card != nullptr, "the text stands on the card");
    QBrush background = card->cellAt(inside).format().background();
    if (background.style() == Qt::NoBrush) {
        background = card->format().background();
    }
    QCOMPARE(background.style(), Qt::SolidPattern);
    const QBrush foreground = inside.charFormat().foreground();
    QVERIFY2(foreground.style() != Qt::NoBrush, "the text has a colour of its own");

    const auto luminance = [](const QColor& colour) {
        const auto channel = [](qreal c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const qreal a = luminance(foreground.color());
    const qreal b = luminance(background.color());
    const qreal ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3 : 1")
                                          .arg(foreground.color().name(), background.color().name())
                                          .arg(ratio, 0, 'f', 2)));
}

void TestActivityLog::question_card_data() {
    QTest::addColumn<QString>("event_json");
    QTest::addColumn<QStringList>("contains");
    QTest::addColumn<QStringList>("lacks");

    QTest::newRow("successful is green")
        << R"({"type":"question_event","title":"T","status_text":"Bid Successful"})"
        << QStringList{"color: #28a745", "Bid Successful"} << QStringList{"#dc3545", "Reason:"};
    // A bid whose sponsoring or message failed is partial: amber, never green.
    QTest::newRow("sponsor issue is amber")
        << R"({"type":"question_event","status_text":"Bid Successful, Sponsor Issue"})"
        << QStringList{"color: #9a6700"} << QStringList{"color: #28a745", "color: #dc3545"};
    QTest::newRow("failed message is amber")
        << R"j({"type":"question_event","status_text":"Bid Successful, Msg Failed (messaging_not_allowed)"})j"
        << QStringList{"color: #9a6700"} << QStringList{"color: #28a745"};
    QTest::newRow("sponsored and messaged is green")
        << R"({"type":"question_event","status_text":"Bid & Sponsor Successful, Messaged"})"
        << QStringList{"color: #28a745"} << QStringList{"color: #9a6700", "color: #dc3545"};
    QTest::newRow("failed is red")
        << R"({"type":"question_event","status_text":"Bid Failed/Skipped"})"
        << QStringList{"color: #dc3545"} << QStringList{"color: #9a6700"};
    QTest::newRow("skipped is amber")
        << R"j({"type":"question_event","status_text":"Skipped (Already Bid)"})j"
        << QStringList{"color: #9a6700"} << QStringList{"color: #28a745"};
    QTest::newRow("anything else grey") << R"({"type":"question_event","status_text":"Pending"})"
                                        << QStringList{"color: grey"} << QStringList{};
    QTest::newRow("absent and null read N/A")
        << R"({"type":"question_event","client":null})"
        << QStringList{"<b>Question:</b> <b>N/A</b>", "<b>Amount:</b> N/A", "<b>Client:</b> N/A",
                       "N/A</span>"}
        << QStringList{"Reason:"};
    QTest::newRow("subject without its leading marker")
        << R"({"type":"question_event","subject":">  Calculus"})"
        << QStringList{"<b>Subject:</b> Calculus</p>"} << QStringList{"&gt;"};
    QTest::newRow("blank reason has no line")
        << R"({"type":"question_event","reason":"   "})" << QStringList{} << QStringList{"Reason:"};
    QTest::newRow("reason in words, details escaped")
        << R"j({"type":"question_event","reason":"filter_budget_page ($5.00 < $10.00)"})j"
        << QStringList{"<b>Reason:</b>", "#6c757d",
                       "The price on the question's page is below your minimum budget ($5.00 "
                       "&lt; $10.00)"}
        << QStringList{"filter_budget_page"};
    QTest::newRow("sponsoring skipped for the budget in words")
        << R"j({"type":"question_event","reason":"bid_successful_sponsor_failed_(sponsor_skipped_daily_budget)"})j"
        << QStringList{"Bid placed, but not sponsored: today's sponsoring budget is spent"}
        << QStringList{"sponsor_skipped_daily_budget"};
    QTest::newRow("unknown reason kept as it is")
        << R"j({"type":"question_event","reason":"brand_new_reason (x)"})j"
        << QStringList{"brand_new_reason (x)"} << QStringList{};
    QTest::newRow("markup in values is escaped")
        << R"({"type":"question_event","title":"<script>x</script>","client":"a&b"})"
        << QStringList{"&lt;script&gt;x&lt;/script&gt;", "a&amp;b"} << QStringList{"<script>"};
    QTest::newRow("address not shown")
        << R"({"type":"question_event","url":"https://market.example/questions/q-99"})"
        << QStringList{} << QStringList{"market.example", "href"};
}

void TestActivityLog::question_card() {
    QFETCH(QString, event_json);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, lacks);
    const auto event = nlohmann::ordered_json::parse(event_json.toStdString());
    const QString html = ui::MainWindow::format_question_log_as_html(event, QTime(14, 2, 31));
    // Every card says when it came: two cards of the same title are two questions.
    QVERIFY2(html.contains(QStringLiteral("<b>Time:</b> 14:02:31")), qPrintable(html));
    for (const QString& part : contains) {
        QVERIFY2(html.contains(part), qPrintable(part + " missing in " + html));
    }
    for (const QString& part : lacks) {
        QVERIFY2(!html.contains(part), qPrintable(part + " present in " + html));
    }
}

// A successful start of the status is not enough for a beep: "Bid Successful, Sponsor Issue" beeps
// once, but "Bid Successful, Messaged" does not. The last row shows that the check box silences a
// status that would otherwise beep.
void TestActivityLog::question_event_beep_data() {
    QTest::addColumn<QString>("status_text");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<int>("beeps");
    QTest::newRow("bid successful") << "Bid Successful" << true << 1;
    QTest::newRow("bid and sponsor") << "Bid & Sponsor Successful" << true << 1;
    QTest::newRow("sponsor issue") << "Bid Successful, Sponsor Issue" << true << 1;
    QTest::newRow("with messaging suffix") << "Bid Successful, Messaged" << true << 0;
    QTest::newRow("with failed messaging") << "Bid Successful, Msg Failed (no form)" << true << 0;
    QTest::newRow("failed bid") << "Bid Failed/Skipped" << true << 0;
    QTest::newRow("notify off") << "Bid Successful" << false << 0;
}

void TestActivityLog::question_event_beep() {
    QFETCH(QString, status_text);
    QFETCH(bool, notify);
    QFETCH(int, beeps);
    WindowFixture fixture;
    auto window = fixture.make_window();
    ui::find_window_widgets(*window).notify_after_bid_check->setChecked(notify);

    window->run().channel().send_event(question_event(status_text));

    QCOMPARE(fixture.beeps, beeps);
    const QString text = ui::find_window_widgets(*window).log_text->toPlainText();
    QVERIFY(text.contains(QStringLiteral("Question: Integrals of rational functions")));
    QVERIFY(text.contains(QStringLiteral("Status: ") + status_text));
    QVERIFY(text.contains(QStringLiteral("Subject: Calculus")));
}

void TestActivityLog::messaged_client_event_goes_to_the_clients_log() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    const QString before = ui::find_window_widgets(*window).log_text->toPlainText();
    const int rows =
        ui::find_window_widgets(*window).clients_log_tab->messaged_clients_table->rowCount();

    nlohmann::ordered_json event = nlohmann::ordered_json::object();
    event["type"] = "messaged_client_event";
    event["timestamp"] = "2026-12-21T02:30:00.123456+00:00";
    event["client_name"] = "student42";
    event["question_title"] = "Integrals";
    event["url"] = "https://market.example/questions/integrals-123456";
    event["amount"] = "$12.00";
    window->run().channel().send_event(event);

    QCOMPARE(ui::find_window_widgets(*window).clients_log_tab->messaged_clients_table->rowCount(),
             rows + 1);
    QCOMPARE(ui::find_window_widgets(*window).log_text->toPlainText(), before);
}

void TestActivityLog::other_values_are_only_echoed() {
    WindowFixture fixture;
    StdoutCapture out;
    auto window = fixture.make_window();
    const QString before = ui::find_window_widgets(*window).log_text->toPlainText();
    const auto unknown = nlohmann::ordered_json::parse(R"({"type":"something_else","x":1})");
    const auto not_an_object = nlohmann::ordered_json::parse(R"([1,2])");
    window->log(unknown);
    window->log(not_an_object);
    QCOMPARE(ui::find_window_widgets(*window).log_text->toPlainText(), before);
    QCOMPARE(out.count(QString::fromStdString(unknown.dump())), 1);
    QCOMPARE(out.count(QStringLiteral("[1,2]")), 1);
    QCOMPARE(fixture.beeps, 0);
}

void TestActivityLog::log_links_open_only_web_addresses() {
    WindowFixture fixture;
    StdoutCapture out;
    auto window = fixture.make_window();
    window->handle_log_link_clicked(QUrl(QStringLiteral("https://market.example/questions/1")));
    window->handle_log_link_clicked(QUrl(QStringLiteral("file:///etc/passwd")));
    window->handle_log_link_clicked(QUrl(QStringLiteral("javascript:alert(1)")));
    QCOMPARE(fixture.opened_urls,
             QList<QUrl>{QUrl(QStringLiteral("https://market.example/questions/1"))});
    QCOMPARE(out.count(QStringLiteral("DEBUG: Log link clicked: file:///etc/passwd")), 1);
}

QBB_TEST_MAIN(TestActivityLog)
#include "tst_activity_log.moc"
