// A second process for the instance lock tests.
//   lock_holder hold NAME   takes the lock, prints "held", then on the line "release" on standard
//                           input releases it and prints "released"; killed, it leaves its lock
//                           file behind as a crashed instance does. Prints "already running"
//                           and ends when another process serves NAME.
//   lock_holder race NAME   prints "ready", waits for the line "go", then starts as the program
//                           does (the probe, then the lock) and goes on as "hold" does.
//   lock_holder probe NAME  prints "running" or "free".
// NAME "-" is single-user mode.

#include <cstdio>
#include <iostream>
#include <string>

#include "utils/instance_lock.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lock_holder hold|race|probe NAME\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string name = argv[2];
    const utils::ProfileName profile =
        name == "-" ? utils::ProfileName() : utils::ProfileName(QString::fromLocal8Bit(argv[2]));
    if (mode == "probe") {
        std::printf("%s\n", utils::is_profile_running(profile) ? "running" : "free");
        return 0;
    }
    if (mode != "hold" && mode != "race") {
        return 2;
    }
    std::string line;
    if (mode == "race") {
        std::printf("ready\n");
        std::fflush(stdout);
        if (!std::getline(std::cin, line) || line != "go") {
            return 2;
        }
        if (utils::is_profile_running(profile)) {
            std::printf("already running\n");
            return 0;
        }
    }
    try {
        if (!utils::start_instance_server(profile)) {
            std::printf("already running\n");
            return 0;
        }
    } catch (const utils::InstanceLockError& error) {
        std::printf("error: %s\n", error.what());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getline(std::cin, line)) {
        if (line == "release") {
            utils::stop_instance_server(profile);
            std::printf("released\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
