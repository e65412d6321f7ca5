// One refresh of the profile dashboard with 50 profiles, none running (every probe meets a closed
// loopback port), and the same with every probe meeting a port that never answers (a listener
// whose accept queue is full, as a hung instance leaves it): how long the window's thread is held.
// Prints "RESULT name ours value" lines (milliseconds); asserts nothing.
//
//   QT_QPA_PLATFORM=offscreen bench_dashboard [REFRESHES]      (default 20; median reported)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ui/dashboard/profile_dashboard.h"
#include "utils/instance_lock.h"

namespace {

constexpr int PROFILES = 50;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A loopback listener on `port` that accepts nothing, its one-place queue taken: a further
// connect is never answered. Returns the descriptors to close, empty when the port is taken.
std::vector<int> hang_port(std::uint16_t port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 0) != 0) {
        ::close(listener);
        return {};
    }
    std::vector<int> sockets{listener};
    for (int i = 0; i < 2; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        sockets.push_back(filler);
    }
    ::usleep(20000);
    return sockets;
}

double timed_refresh(ui::ProfileDashboard& dashboard) {
    QElapsedTimer clock;
    clock.start();
    dashboard.update_profile_statuses();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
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
    QCoreApplication::processEvents();

    std::vector<double> stopped;
    for (int i = 0; i < refreshes; ++i) {
        stopped.push_back(timed_refresh(dashboard));
        QCoreApplication::processEvents();
    }
    std::printf("RESULT dashboard_refresh ours %.3f\n", median(stopped));

    std::vector<std::vector<int>> hung;
    int hanging = 0;
    for (int i = 1; i < PROFILES; ++i) {
        hung.push_back(hang_port(utils::get_profile_port(names[i])));
        hanging += hung.back().empty() ? 0 : 1;
    }
    const double held = timed_refresh(dashboard);
    std::printf("RESULT dashboard_hung_refresh ours %.3f\n", held);
    std::fprintf(stderr, "%d of %d probed ports made to hang\n", hanging, PROFILES - 1);
    for (const auto& sockets : hung) {
        for (const int fd : sockets) {
            ::close(fd);
        }
    }
    return 0;
}
