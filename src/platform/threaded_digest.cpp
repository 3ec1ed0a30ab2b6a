/*
 * Gathers bytes into blocks of 256 KiB and hashes them on a second thread. update() fills a block
 * on the caller's thread and hand_over() queues it; work() hashes the blocks in order and gives
 * the emptied strings back for refilling. finish() joins that thread before it hashes the rest.
 */
#include "platform/threaded_digest.h"

namespace quarnel {

void ThreadedDigest::update(std::string_view bytes) {
    while (!bytes.empty()) {
        if (filling_.capacity() < kBlock) filling_.reserve(kBlock);
        std::size_t room = kBlock - filling_.size();
        std::size_t n = bytes.size() < room ? bytes.size() : room;
        filling_.append(bytes.data(), n);
        bytes.remove_prefix(n);
        if (filling_.size() == kBlock) hand_over();
    }
}

void ThreadedDigest::hand_over() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    // A bounded queue keeps the memory bounded when hashing falls behind.
    changed_.wait(lock, [this] { return queue_.size() < kQueued; });
    queue_.push_back(std::move(filling_));
    if (!spare_.empty()) {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        filling_ = std::string();
    }
    filling_.clear();
    changed_.notify_all();
}

void ThreadedDigest::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        // Only an empty queue ends the thread, so blocks queued before stop() are still hashed.
        if (queue_.empty()) return;
        std::string block = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        // Hashing runs unlocked, so update() can queue further blocks meanwhile.
        lock.unlock();
        bool hashed = hash_block(block);
        block.clear();
        lock.lock();
        if (!hashed) failed_ = true;
        spare_.push_back(std::move(block));
    }
}

void ThreadedDigest::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

Result<std::string> ThreadedDigest::finish() {
    stop();
    // After the join in stop(), failed_ and the hash can be used without the lock. The last block,
    // partly filled or empty, is hashed on this thread.
    bool hashed = !failed_ && hash_block(filling_);
    filling_ = std::string();
    if (!hashed) return Status::failure("The checksum could not be computed");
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
