#pragma once

// The command line of quarnel-fetch: quarnel-fetch [OPTIONS] [DIR].

#include <string>
#include <vector>

#include "platform/http.h"
#include "platform/platform.h"

namespace quarnel::fetch {

// Runs quarnel-fetch with the words that follow the program's name, and
// gives its exit status: 0 when every source is updated or unchanged, 2 when
// any failed, 1 for a bad command line or sources file (nothing fetched).
int run_fetch(Platform& platform, HttpClient& client, const std::vector<std::string>& arguments);

}  // namespace quarnel::fetch
