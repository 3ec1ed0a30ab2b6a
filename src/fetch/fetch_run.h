#pragma once

// One run of quarnel-fetch: each source downloaded into the directory and
// put in place only once every check has passed, one line a source on the
// console, and the exit status.

#include <cstdint>
#include <string>
#include <vector>

#include "fetch/sources.h"
#include "platform/http.h"
#include "platform/platform.h"

namespace quarnel::fetch {

// The statuses of a run.
inline constexpr int kAllFetched = 0;      // every source updated or unchanged
inline constexpr int kBadCommandLine = 1;  // nothing fetched
inline constexpr int kSomeFailed = 2;      // a source failed, or the directory could not be used

struct FetchOptions {
    std::string directory;  // empty for the current one
    std::vector<Source> sources;
    unsigned timeout_seconds = 60;
    unsigned retries = 3;       // further tries of a place after a failure that may pass
    unsigned wait_seconds = 0;  // how long to wait for another run's lock on the directory
    std::string ca_file;
    bool quiet = false;  // only errors on the console
    std::string user_agent;
};

// The pause before the `retry`-th further try (from 1): 1 s, then twice as
// long each time, at most a minute.
std::int64_t retry_pause_nanoseconds(unsigned retry);

// Fetches every source into the directory and tells the console; returns
// kAllFetched or kSomeFailed.
int fetch_all(Platform& platform, HttpClient& client, const FetchOptions& options);

}  // namespace quarnel::fetch
