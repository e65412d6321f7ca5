// A second process for the instance lock tests.
//   lock_holder hold NAME   takes the lock, prints "held", then on the line "release" on standard
//                           input releases it and prints "released"; killed, it leaves its lock
//                           file behind as a crashed instance does.
//   lock_holder probe NAME  prints "running" or "free".
// NAME "-" is single-user mode.

#include <cstdio>
#include <iostream>
#include <string>

#include "utils/instance_lock.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lock_holder hold|probe NAME\n");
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
    if (mode != "hold") {
        return 2;
    }
    try {
        utils::start_instance_server(profile);
    } catch (const utils::InstanceLockError& error) {
        std::printf("error: %s\n", error.what());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "release") {
            utils::stop_instance_server(profile);
            std::printf("released\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
