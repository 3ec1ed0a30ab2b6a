#include "table/work_sharing.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quarnel {
namespace {

// Threads that wait for work between the steps of a run, and are stopped
// when the program ends.
class ThreadPool {
public:
    ThreadPool() = default;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    // False when the pool is at work already (for work that a task of its
    // own started): the caller then starts threads of its own.
    bool run(unsigned helpers, const std::function<void()>& work) {
        std::unique_lock<std::mutex> in_use(in_use_, std::try_to_lock);
        if (!in_use.owns_lock()) return false;
        grow(helpers);
        {
            std::lock_guard<std::mutex> hold(lock_);
            work_ = &work;
            wanted_ = std::min<std::size_t>(helpers, threads_.size());
            running_ = wanted_;
            ++generation_;
        }
        wake_.notify_all();
        work();
        std::unique_lock<std::mutex> hold(lock_);
        done_.wait(hold, [this] { return running_ == 0; });
        work_ = nullptr;
        return true;
    }

    void prepare(unsigned helpers) {
        std::unique_lock<std::mutex> in_use(in_use_, std::try_to_lock);
        if (in_use.owns_lock()) grow(helpers);
    }

private:
    // Called with `in_use_` held: no work is handed out meanwhile.
    void grow(std::size_t count) {
        while (threads_.size() < count) {
            try {
                threads_.emplace_back([this, index = threads_.size(), seen = generation_] { wait(index, seen); });
            } catch (const std::system_error&) {
                return;  // the threads there are do the work
            }
        }
    }

    void wait(std::size_t index, std::uint64_t seen) {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            if (index >= wanted_) continue;
            const std::function<void()>& work = *work_;
            hold.unlock();
            work();
            hold.lock();
            if (--running_ == 0) done_.notify_one();
        }
    }

    std::mutex in_use_;  // held while the pool grows or works
    std::mutex lock_;    // guards what follows
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    const std::function<void()>* work_ = nullptr;
    std::size_t wanted_ = 0;   // how many threads take part in the work
    std::size_t running_ = 0;  // how many of them are still at it
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

ThreadPool& pool() {
    static ThreadPool threads;
    return threads;
}

}  // namespace

void run_on_threads(unsigned helpers, const std::function<void()>& work) {
    if (helpers == 0) {
        work();
        return;
    }
    if (pool().run(helpers, work)) return;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads started and this one do the rest
        }
    }
    work();
    for (std::thread& thread : threads) thread.join();
}

void prepare_threads(unsigned helpers) {
    pool().prepare(helpers);
}

}  // namespace quarnel
