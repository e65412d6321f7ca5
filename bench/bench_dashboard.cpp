// One refresh of the profile dashboard with 50 profiles, none running (every probe meets a closed
// loopback port): the time until every row shows its probe's answer. Then the same with every
// probe meeting a port that never answers (a listener whose accept queue is full, as a hung
// instance leaves it): the longest the window's event loop is held between two of its ticks
// while the refresh runs, and the time until the rows are final (one probe time-out).
// Prints "RESULT name ours value" lines (milliseconds); asserts nothing.
//
//   QT_QPA_PLATFORM=offscreen bench_dashboard [REFRESHES]      (default 20; median reported)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/hung_port.h"
#include "ui/dashboard/profile_dashboard.h"
#include "utils/instance_lock.h"

namespace {

constexpr int PROFILES = 50;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ms(qint64 nanoseconds) {
    return static_cast<double>(nanoseconds) / 1e6;
}

struct Refresh {
    double answered_ms = 0;  // from the call until every probe has answered
    double held_ms = 0;      // the longest gap between two event-loop ticks meanwhile
};

// One refresh started from inside the event loop, which a zero timer ticks on every pass.
Refresh timed_refresh(ui::ProfileDashboard& dashboard) {
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last_tick = 0;
    qint64 longest_gap = 0;
    QTimer ticks;
    ticks.setInterval(0);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest_gap = std::max(longest_gap, now - last_tick);
        last_tick = now;
    });
    Refresh result;
    bool answered = false;
    const auto done = QObject::connect(&dashboard, &ui::ProfileDashboard::probes_answered, [&] {
        result.answered_ms = ms(clock.nsecsElapsed());
        answered = true;
        loop.quit();
    });
    QTimer::singleShot(0, &loop, [&] {
        clock.start();
        dashboard.update_profile_statuses();
        ticks.start();
    });
    loop.exec();
    QObject::disconnect(done);
    if (!answered) {
        std::fprintf(stderr, "the refresh ended without its answers\n");
    }
    // The gap that ends with the answers counts as well.
    longest_gap = std::max(longest_gap, clock.nsecsElapsed() - last_tick);
    result.held_ms = ms(longest_gap);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int refreshes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    const QString data = home.filePath(QStringLiteral("data/QuilloryBiddingBot"));
    QStringList names;
    for (int i = 0; i < PROFILES; ++i) {
        names << QStringLiteral("Tutor%1").arg(i, 2, 10, QLatin1Char('0'));
        QDir().mkpath(data + QStringLiteral("/profiles/") + names.back());
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* group = new QGroupBox(QStringLiteral("Manage Accounts / Profiles"), &window);
    group->setLayout(new QVBoxLayout);
    layout->addWidget(group);
    ui::ProfileDashboard dashboard(
        group, names.front(), data, [](const QString&) {}, {}, &window);
    dashboard.setup_profile_management_group();
    if (dashboard.profile_status_timer) {
        dashboard.profile_status_timer->stop();
    }
    window.show();
    // The set-up's own refresh is not measured.
    while (dashboard.probes_in_flight() > 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    std::vector<double> stopped;
    for (int i = 0; i < refreshes; ++i) {
        stopped.push_back(timed_refresh(dashboard).answered_ms);
    }
    std::printf("RESULT dashboard_refresh ours %.3f\n", median(stopped));

    std::vector<std::unique_ptr<test_common::HungPort>> hung;
    int hanging = 0;
    for (int i = 1; i < PROFILES; ++i) {
        hung.push_back(std::make_unique<test_common::HungPort>(utils::get_profile_port(names[i])));
        hanging += hung.back()->held() ? 1 : 0;
    }
    const Refresh held = timed_refresh(dashboard);
    std::printf("RESULT dashboard_hung_refresh ours %.3f\n", held.held_ms);
    std::printf("RESULT dashboard_hung_answers ours %.3f\n", held.answered_ms);
    std::fprintf(stderr, "%d of %d probed ports made to hang\n", hanging, PROFILES - 1);
    return 0;
}
