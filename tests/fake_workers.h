#pragma once

// Workers for tests: every task runs on the calling thread, one after the
// other, in an order the test chooses, so that a test drives the threaded
// paths of the code under test and sees the same result in every order.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "platform/workers.h"

namespace quarnel::testing {

enum class TaskOrder { forward, backward, shuffled };

class FakeWorkers final : public Workers {
public:
    explicit FakeWorkers(unsigned count = 4, TaskOrder order = TaskOrder::forward, std::uint32_t seed = 1)
        : count_(count), order_(order), random_(seed) {}

    unsigned count() const override { return count_; }

    void share_out(std::size_t tasks, const std::function<void(std::size_t)>& task) override {
        std::vector<std::size_t> order(tasks);
        std::iota(order.begin(), order.end(), std::size_t{0});
        if (order_ == TaskOrder::backward) std::reverse(order.begin(), order.end());
        if (order_ == TaskOrder::shuffled) std::shuffle(order.begin(), order.end(), random_);
        for (std::size_t k : order) task(k);
    }

    // No thread beside the caller: the caller does that work itself.
    std::unique_ptr<Job> start(std::function<void()>) override { return nullptr; }

private:
    unsigned count_;
    TaskOrder order_;
    std::mt19937 random_;
};

}  // namespace quarnel::testing
