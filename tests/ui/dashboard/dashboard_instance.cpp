// Stands in for a launched instance of the program: "--profile NAME" takes that profile's lock,
// as a real instance's start-up does, and holds it until killed. It gives up by itself after two
// minutes, so a test that dies early leaves nothing running for long. A verified request to show
// its window prints "show window: IDENTIFIER".

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "utils/instance_lock.h"

int main(int argc, char** argv) {
    utils::ProfileName profile;
    if (argc == 3 && std::strcmp(argv[1], "--profile") == 0) {
        profile = QString::fromLocal8Bit(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: dashboard_instance [--profile NAME]\n");
        return 2;
    }
    utils::set_show_window_handler([](const QString& identifier) {
        std::printf("show window: %s\n", identifier.toLocal8Bit().constData());
        std::fflush(stdout);
    });
    try {
        utils::start_instance_server(profile);
    } catch (const utils::InstanceLockError& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::minutes(2));
    utils::stop_instance_server(profile);
    return 0;
}
