/*
 * Compares a name with a wildcard pattern byte by byte, ignoring case, in one loop without
 * recursion.
 */
#include "platform/byte_case.h"
#include "platform/platform.h"

namespace quarnel {

bool matches_mask(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") return true;
    // Greedy matching with one backtrack point: the last "*" seen.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || to_upper_byte(pattern[p]) == to_upper_byte(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // The last star takes one more byte: "a*bc" against "abbc" fails at the second b, then
            // restarts there, the star now holding the first b.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace quarnel
