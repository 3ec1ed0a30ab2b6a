/*
 * Wraps an Md5 so that hashing runs on one worker job while the caller keeps feeding bytes.
 * update() fills a block, and hand_over() queues each full one for hash_queued(), which passes
 * emptied buffers back for reuse. finish() closes the queue, waits for the job, then hashes the
 * unfilled rest itself. The wrapped digest is used without the lock: the job alone touches it
 * while it runs, the caller only when there is no job.
 */
#include "platform/digest_beside.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quarnel {
namespace {

class DigestBeside final : public Md5 {
public:
    DigestBeside(Workers& workers, std::unique_ptr<Md5> digest) : workers_(workers), digest_(std::move(digest)) {}
    ~DigestBeside() override {
        close();
        if (job_ != nullptr) job_.reset();  // waits; what it threw is dropped, as nobody asked
    }

    void update(std::string_view bytes) override {
        while (!bytes.empty()) {
            if (filling_.capacity() < kBlock) filling_.reserve(kBlock);
            // Of 600000 bytes sent to an empty digest, two blocks of 262144 are handed over and
            // 75712 wait in filling_.
            const std::size_t n = std::min(bytes.size(), kBlock - filling_.size());
            filling_.append(bytes.data(), n);
            bytes.remove_prefix(n);
            if (filling_.size() == kBlock) hand_over();
        }
    }

    Result<std::string> finish() override {
        close();
        if (job_ != nullptr) {
            std::unique_ptr<Job> job = std::move(job_);
            // Must come before the update below: the job may still be hashing, and the rest
            // belongs after its blocks.
            job->wait();
        }
        digest_->update(filling_);
        filling_ = std::string();
        return digest_->finish();
    }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 18;
    // Buffers in use stay at six or fewer: four queued, one being hashed, one filling.
    static constexpr std::size_t kQueued = 4;

    void hand_over() {
        if (!started_) {
            started_ = true;
            job_ = workers_.start([this] { hash_queued(); });
        }
        if (job_ == nullptr) {
            digest_->update(filling_);
            filling_.clear();
            return;
        }
        std::unique_lock<std::mutex> hold(lock_);
        // Without stopped_ in the test, the caller would wait forever once four blocks had piled
        // up after the job failed.
        changed_.wait(hold, [this] { return queue_.size() < kQueued || stopped_; });
        if (stopped_) {  // the job failed: finish() tells why
            filling_.clear();
            return;
        }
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

    // The job: hashes the blocks in the order they came, until closed.
    void hash_queued() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            changed_.wait(hold, [this] { return closing_ || !queue_.empty(); });
            // Woken with nothing queued means closing_ is set; blocks still queued at close() are
            // hashed first.
            if (queue_.empty()) return;
            std::string block = std::move(queue_.front());
            queue_.pop_front();
            changed_.notify_all();
            // Hashing without the lock lets the caller queue more blocks meanwhile.
            hold.unlock();
            try {
                digest_->update(block);
            } catch (...) {
                hold.lock();
                stopped_ = true;
                queue_.clear();
                changed_.notify_all();
                throw;
            }
            block.clear();
            hold.lock();
            spare_.push_back(std::move(block));
        }
    }

    // No more blocks come: the job ends once it hashed those queued.
    void close() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            closing_ = true;
        }
        changed_.notify_all();
    }

    Workers& workers_;
    std::unique_ptr<Md5> digest_;
    std::string filling_;
    bool started_ = false;
    std::unique_ptr<Job> job_;
    std::mutex lock_;  // guards what follows
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::vector<std::string> spare_;
    bool closing_ = false;
    bool stopped_ = false;  // the job failed and hashes no more
};

}  // namespace

std::unique_ptr<Md5> digest_beside(Workers& workers, std::unique_ptr<Md5> digest) {
    return std::make_unique<DigestBeside>(workers, std::move(digest));
}

}  // namespace quarnel
