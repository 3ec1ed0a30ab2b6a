#pragma once

// A digest whose hashing runs on a thread of its own, beside the reading
// that feeds it: bytes are gathered into large blocks, and each full block
// is handed over. The system's hash function stands behind hash_block() and
// digest_bytes(), which only the hashing thread calls while it runs.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace quarnel {

class ThreadedDigest : public Md5 {
public:
    void update(std::string_view bytes) final;
    Result<std::string> finish() final;

protected:
    // Adds bytes to the system's hash; false on failure.
    virtual bool hash_block(std::string_view bytes) = 0;
    // The system's final digest bytes, or the failure.
    virtual Result<std::string> digest_bytes() = 0;
    // Ends the hashing thread; the derived class calls it first in its
    // destructor, before what hash_block() uses goes away.
    void stop();

private:
    static constexpr std::size_t kBlock = 1 << 18;
    static constexpr std::size_t kQueued = 4;

    void hand_over();
    void work();

    std::string filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::vector<std::string> spare_;
    bool closing_ = false;
    bool failed_ = false;  // written by the hashing thread under the mutex
    std::thread worker_;
};

}  // namespace quarnel
