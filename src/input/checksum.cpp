#include "input/checksum.h"

#include "platform/byte_case.h"

namespace quarnel {
namespace {

constexpr std::size_t kDigits = 32;
constexpr std::string_view kTaggedStart = "MD5 (";
constexpr std::string_view kTaggedEnd = ") = ";

// Only blanks, CR and LF may stand around the whole text.
bool is_around(char c) {
    return c == ' ' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_around(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_around(text.back())) text.remove_suffix(1);
    return text;
}

// The digits in lower case when `text` is exactly 32 hex digits, else "".
std::string hex_digest(std::string_view text) {
    if (text.size() != kDigits) return {};
    std::string digest;
    for (char c : text) {
        char lower = to_lower_byte(c);
        if (!((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f'))) return {};
        digest += lower;
    }
    return digest;
}

// A file name as a checksum line gives it: some text on the one line, no TAB.
bool is_name(std::string_view name) {
    return !name.empty() && name.find_first_of("\t\r\n") == std::string_view::npos;
}

}  // namespace

std::string parse_checksum_file(std::string_view text) {
    text = trimmed(text);
    if (text.size() < kDigits) return {};

    // MD5 (<name>) = <digest>
    if (text.starts_with(kTaggedStart)) {
        std::string_view rest = text.substr(kTaggedStart.size());
        if (rest.size() < kTaggedEnd.size() + kDigits) return {};
        std::string_view name = rest.substr(0, rest.size() - kTaggedEnd.size() - kDigits);
        if (rest.substr(name.size(), kTaggedEnd.size()) != kTaggedEnd || !is_name(name)) return {};
        return hex_digest(rest.substr(rest.size() - kDigits));
    }
    // <digest>  <name>, <digest> *<name>, or the digest alone
    std::string digest = hex_digest(text.substr(0, kDigits));
    if (digest.empty() || text.size() == kDigits) return digest;
    std::string_view rest = text.substr(kDigits);
    if (rest.size() < 2 || rest[0] != ' ' || (rest[1] != ' ' && rest[1] != '*') || !is_name(rest.substr(2))) return {};
    return digest;
}

}  // namespace quarnel
