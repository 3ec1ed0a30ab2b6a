/*
 * Builds the system platform and HTTP client and passes them, with the arguments after the program
 * name, to run_fetch, whose result is the exit code.
 */
#include <string>
#include <vector>

#include "fetch/fetch_command.h"
#include "platform/http.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    std::unique_ptr<quarnel::Platform> platform = quarnel::make_system_platform(argc, argv);
    std::unique_ptr<quarnel::HttpClient> client = quarnel::system_http_client();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return quarnel::fetch::run_fetch(*platform, *client, arguments);
}
