#pragma once

// Finding the checksum file beside each input: NAME.md5, in any letter case,
// in the input's directory. Each directory is listed once, however many
// inputs it holds.

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/platform.h"

namespace quarnel {

// True for a name that ends in ".md5" in any letter case: the checksum of
// the file it names, never an input itself.
bool is_checksum_name(std::string_view name);

class ChecksumFiles {
public:
    // Lists the checksum files of `directory` (a prefix ending in a
    // separator, or empty), unless it has been listed already.
    void list(Platform& platform, std::string_view directory);
    // The bare name of the checksum file of the file `name` in `directory`,
    // listed before: when several names differ only in letter case, the
    // first that the listing gave. Empty when there is none.
    std::string_view find(std::string_view directory, std::string_view name) const;

private:
    // Directory -> the checked file's name in capitals -> the checksum file's name.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> directories_;
};

}  // namespace quarnel
