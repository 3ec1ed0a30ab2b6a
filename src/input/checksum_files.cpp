/*
 * Pairs input files with the checksum files beside them. list() fills a table for one directory,
 * keyed by the checked file's name in capitals, and find() looks up an input's name there in
 * capitals too, so it needs list() to have run first.
 */
#include "input/checksum_files.h"

#include "input/checksum.h"
#include "platform/byte_case.h"

namespace quarnel {

bool is_checksum_name(std::string_view name) {
    return name.size() >= kChecksumExtension.size() &&
           to_lower(name.substr(name.size() - kChecksumExtension.size())) == kChecksumExtension;
}

void ChecksumFiles::list(Platform& platform, std::string_view directory) {
    // The entry is made before the search, so a directory without checksum files is not searched
    // again either.
    auto [at, added] = directories_.try_emplace(std::string(directory));
    if (!added) return;
    FileList found = platform.find_files(std::string(directory) + "*" + std::string(kChecksumExtension));
    for (std::string& name : found.names) {
        // The system's matching may give more than the pattern says (short names).
        if (!is_checksum_name(name)) continue;
        // "Data.txt.MD5" gives the key "DATA.TXT". The key must be built before the name is moved
        // away.
        std::string checked = to_upper(std::string_view(name).substr(0, name.size() - kChecksumExtension.size()));
        at->second.try_emplace(std::move(checked), std::move(name));
    }
}

std::string_view ChecksumFiles::find(std::string_view directory, std::string_view name) const {
    auto in = directories_.find(std::string(directory));
    if (in == directories_.end()) return {};
    auto found = in->second.find(to_upper(name));
    return found == in->second.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace quarnel
