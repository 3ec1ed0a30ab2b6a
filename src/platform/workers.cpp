#include "platform/workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quarnel {
namespace {

class ThreadJob final : public Job {
public:
    explicit ThreadJob(std::function<void()> task) : task_(std::move(task)) {
        thread_ = std::thread([this] {
            try {
                task_();
            } catch (...) {
                failure_ = std::current_exception();
            }
        });
    }
    ~ThreadJob() override {
        if (thread_.joinable()) thread_.join();
    }
    void wait() override {
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    std::function<void()> task_;
    std::exception_ptr failure_;
    std::thread thread_;
};

thread_local bool in_task = false;

class SystemWorkers final : public Workers {
public:
    explicit SystemWorkers(unsigned count) : count_(count < 1 ? 1 : count) {}

    unsigned count() const override { return count_; }

    void share_out(std::size_t tasks, const std::function<void(std::size_t)>& task) override {
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
        std::mutex failure_lock;
        std::exception_ptr failure;
        auto work = [&] {
            const bool outer = in_task;
            in_task = true;
            for (std::size_t k = next.fetch_add(1); k < tasks && !stop; k = next.fetch_add(1)) {
                try {
                    task(k);
                } catch (...) {
                    std::lock_guard<std::mutex> hold(failure_lock);
                    if (!failure) failure = std::current_exception();
                    stop = true;
                }
            }
            in_task = outer;
        };
        std::vector<std::thread> threads;
        if (!in_task) {
            const std::size_t helpers = std::min<std::size_t>(count_, tasks) - (tasks > 0 ? 1 : 0);
            for (std::size_t t = 0; t < helpers; ++t) {
                try {
                    threads.emplace_back(work);
                } catch (const std::system_error&) {
                    break;  // the threads started and this one do the rest
                }
            }
        }
        work();
        for (std::thread& thread : threads) thread.join();
        if (failure) std::rethrow_exception(failure);
    }

    std::unique_ptr<Job> start(std::function<void()> task) override {
        try {
            return std::make_unique<ThreadJob>(std::move(task));
        } catch (const std::system_error&) {
            return nullptr;
        }
    }

private:
    unsigned count_;
};

}  // namespace

std::unique_ptr<Workers> make_system_workers(unsigned count) {
    return std::make_unique<SystemWorkers>(count);
}

}  // namespace quarnel
