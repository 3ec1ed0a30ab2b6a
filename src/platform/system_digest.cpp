/*
 * Hashes bytes as they come and spells the final digest in lower-case hex, two digits a byte; a
 * failure in update() is kept and told by finish().
 */
#include "platform/system_digest.h"

namespace quarnel {

void SystemDigest::update(std::string_view bytes) {
    if (!failed_ && !hash_block(bytes)) failed_ = true;
}

Result<std::string> SystemDigest::finish() {
    if (failed_) return Status::failure("The checksum could not be computed");
    Result<std::string> bytes = digest_bytes();
    if (!bytes.ok()) return bytes;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes.value()) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

}  // namespace quarnel
