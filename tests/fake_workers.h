#pragma once

// Workers for tests: every task runs on the calling thread, one after the
// other, in an order the test chooses, so that a test drives the threaded
// paths of the code under test and sees the same result in every order.
// A job is refused (the caller then does its work itself), or run when it
// is waited for: only for code that never waits on a job's progress before
// it waits for the job, which would hang.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/workers.h"

namespace quarnel::testing {

enum class TaskOrder { forward, backward, shuffled };
enum class JobRunning { refused, when_waited };

class FakeWorkers final : public Workers {
public:
    explicit FakeWorkers(unsigned count = 4, TaskOrder order = TaskOrder::forward, std::uint32_t seed = 1,
                         JobRunning jobs = JobRunning::refused)
        : count_(count < 1 ? 1 : count), order_(order), random_(seed), jobs_(jobs) {}

    unsigned count() const override { return count_; }

    void share_out(std::size_t tasks, const std::function<void(std::size_t)>& task) override {
        std::vector<std::size_t> order(tasks);
        std::iota(order.begin(), order.end(), std::size_t{0});
        if (order_ == TaskOrder::backward) std::reverse(order.begin(), order.end());
        if (order_ == TaskOrder::shuffled) std::shuffle(order.begin(), order.end(), random_);
        for (std::size_t k : order) task(k);
    }

    std::unique_ptr<Job> start(std::function<void()> task) override {
        if (jobs_ == JobRunning::refused) return nullptr;
        return std::make_unique<WaitedJob>(std::move(task));
    }

private:
    // Runs its task when waited for, or destroyed.
    class WaitedJob final : public Job {
    public:
        explicit WaitedJob(std::function<void()> task) : task_(std::move(task)) {}
        ~WaitedJob() override {
            try {
                wait();
            } catch (...) {  // dropped, as a destroyed job's failure is
            }
        }
        void wait() override {
            if (task_ == nullptr) return;
            std::function<void()> task = std::move(task_);
            task_ = nullptr;
            task();
        }

    private:
        std::function<void()> task_;
    };

    unsigned count_;
    TaskOrder order_;
    std::mt19937 random_;
    JobRunning jobs_;
};

// One worker, every task in order: for the tests that are not about threads.
inline Workers& one_worker() {
    static FakeWorkers one(1);
    return one;
}

// Workers that a threaded path is tried on: one, and each count of several
// in each order.
struct WorkerSetup {
    unsigned count;
    TaskOrder order;

    std::string name() const {
        static const char* const kOrders[] = {"forward", "backward", "shuffled"};
        return std::to_string(count) + " workers, " + kOrders[static_cast<int>(order)];
    }
    FakeWorkers workers() const { return FakeWorkers(count, order, 7 + count); }
};

inline std::vector<WorkerSetup> worker_setups(std::initializer_list<unsigned> counts) {
    std::vector<WorkerSetup> setups{{1, TaskOrder::forward}};
    for (unsigned count : counts)
        for (TaskOrder order : {TaskOrder::forward, TaskOrder::backward, TaskOrder::shuffled})
            if (count > 1) setups.push_back({count, order});
    return setups;
}

}  // namespace quarnel::testing
