#pragma once

// What each file's last download gave, kept in the directory between runs
// so that the next run can ask the server for the file only if it changed.

#include <map>
#include <string>
#include <string_view>

namespace quarnel::fetch {

// The state file's name in the directory.
inline constexpr std::string_view kStateFile = "quarnel-fetch.state";

struct Validators {
    std::string url;  // where the file came from: the validators are that server's
    std::string etag;
    std::string last_modified;
    // The MD5 of the file as downloaded: the validators are used only while
    // the file in the directory is still that one.
    std::string digest;
    bool operator==(const Validators&) const = default;
};

// File name -> its last download's validators.
using FetchState = std::map<std::string, Validators>;

// The state a state file's text holds. Lines that are not understood are
// left out: the state only spares downloads, and a lost entry costs one.
FetchState parse_state(std::string_view text);

// The text of a state file: a comment line, then one line a file, its
// fields (name, URL, ETag, Last-Modified, MD5) separated by TAB.
std::string render_state(const FetchState& state);

}  // namespace quarnel::fetch
