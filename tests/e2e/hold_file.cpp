// Holds one file open the way quarnel opens its files, exclusively, until its
// standard input ends: the other process of the end-to-end suite's sharing
// cases. Prints "held" once the file is open.

#include <cstdio>

#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: quarnel_hold_file NAME\n", stderr);
        return 2;
    }
    std::unique_ptr<quarnel::Platform> platform = quarnel::make_system_platform(argc, argv);
    auto opened = platform->open(argv[1], quarnel::OpenMode::read);
    if (!opened.ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], opened.status().reason().c_str());
        return 1;
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
