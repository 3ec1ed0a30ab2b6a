#pragma once

// The shape of the system's MD5 on each system: the bytes are hashed as
// they come, on the caller's thread (digest_beside() moves the hashing to a
// thread of its own). The system's hash function stands behind hash_block()
// and digest_bytes().

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quarnel {

class SystemDigest : public Md5 {
public:
    void update(std::string_view bytes) final;
    Result<std::string> finish() final;

protected:
    // Adds bytes to the system's hash; false on failure.
    virtual bool hash_block(std::string_view bytes) = 0;
    // The system's final digest bytes, or the failure.
    virtual Result<std::string> digest_bytes() = 0;

private:
    bool failed_ = false;
};

}  // namespace quarnel
