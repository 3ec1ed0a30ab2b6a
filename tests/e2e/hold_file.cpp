// The other Windows process of the end-to-end suite's sharing cases. Holds
// one file open exclusively, as a writer does, or with "/claim" the claim on
// the current directory that a run takes, until its standard input ends.
// Once it holds it, prints "held " and the reason the system gives for
// refusing a second open or claim.

#include <cstdio>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: quarnel_hold_file NAME|/claim\n", stderr);
        return 2;
    }
    std::unique_ptr<quarnel::Platform> platform = quarnel::make_system_platform(argc, argv);
    const std::string what = argv[1];
    std::unique_ptr<quarnel::File> file;
    std::unique_ptr<quarnel::Claim> claim;
    quarnel::Status refused;
    if (what == "/claim") {
        auto held = platform->claim_output({"GEOLOC.DAT"});
        if (held.ok()) claim = held.take();
        refused = held.ok() ? platform->claim_output({"GEOLOC.DAT"}).status() : held.status();
    } else {
        auto held = platform->open(what, quarnel::OpenMode::read);
        if (held.ok()) file = held.take();
        refused = held.ok() ? platform->open(what, quarnel::OpenMode::read).status() : held.status();
    }
    if (!file && !claim) {
        std::fprintf(stderr, "cannot hold %s: %s\n", what.c_str(), refused.reason().c_str());
        return 1;
    }
    std::printf("held %s\n", refused.reason().c_str());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
