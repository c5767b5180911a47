// Takes the stop requests as zentrix does, says "ready", then waits up to
// ten seconds for one and prints what asked (exit code 3), or exits with 0.
// A run of zentrix itself ends before a test can send a console event at
// it; this probe holds still for it.
#include <chrono>
#include <cstdio>
#include <thread>

#include "stop_requests.h"

int main() {
    hold_stop_requests();
    std::printf("ready\n");
    std::fflush(stdout);
    for (int k = 0; k < 1000; ++k) {
        if (const char* stop = stop_requested()) {
            std::printf("stopped by %s\n", stop);
            std::fflush(stdout);
            run_ended();
            return 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
