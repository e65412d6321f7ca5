// The program: the whole start-up sequence lives in the app library.
#include "app/startup.h"

int main(int argc, char** argv) {
    return app::run_main(argc, argv);
}
