/*
 * Creates the system platform and returns run()'s status as exit code.
 */
#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    std::unique_ptr<quarnel::Platform> platform = quarnel::make_system_platform(argc, argv);
    return quarnel::run(*platform);
}
