#include "input/checksum.h"

#include "platform/byte_case.h"

namespace quarnel {
namespace {

constexpr std::size_t kDigits = 32;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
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

}  // namespace

std::string parse_checksum_file(std::string_view text) {
    text = trimmed(text);
    // One line only: a list of several files' digests names no single one.
    if (text.find('\n') != std::string_view::npos) return {};

    if (text.substr(0, 3) == "MD5") {
        // MD5 (<name>) = <digest>
        std::string_view rest = trimmed(text.substr(3));
        if (rest.size() < kDigits || rest.front() != '(') return {};
        std::string digest = hex_digest(rest.substr(rest.size() - kDigits));
        std::string_view before = trimmed(rest.substr(0, rest.size() - kDigits));
        if (digest.empty() || before.empty() || before.back() != '=') return {};
        before = trimmed(before.substr(0, before.size() - 1));
        if (before.size() < 2 || before.back() != ')') return {};
        return digest;
    }
    // <digest>  <name>, or the digest alone
    std::string digest = hex_digest(text.substr(0, kDigits));
    if (digest.empty()) return {};
    if (text.size() > kDigits && !is_blank(text[kDigits])) return {};
    return digest;
}

}  // namespace quarnel
