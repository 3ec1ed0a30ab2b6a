// The system's workers, on real threads of whichever system the tests run on.

#include "platform/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_thread.h"

namespace quarnel {
namespace {

// Holds every thread that arrives until `count` have: tasks that wait here
// end only when that many run at once.
class Meeting {
public:
    explicit Meeting(std::size_t count) : count_(count) {}
    void arrive() {
        std::unique_lock<std::mutex> hold(lock_);
        if (++arrived_ >= count_) all_.notify_all();
        all_.wait(hold, [this] { return arrived_ >= count_; });
    }

private:
    std::size_t count_;
    std::size_t arrived_ = 0;
    std::mutex lock_;
    std::condition_variable all_;
};

// Starts real threads until `allowed` have started, then fails.
ThreadStart failing_after(unsigned allowed, std::atomic<unsigned>& started) {
    return [allowed, &started](std::function<void()> body) -> std::unique_ptr<SystemThread> {
        if (started.load() >= allowed) return nullptr;
        ++started;
        return start_system_thread(std::move(body));
    };
}

TEST(SystemWorkers, RunEveryTaskOnceOnAsManyThreadsAsTheyCount) {
    for (unsigned count : {1u, 2u, 4u, 16u}) {
        std::unique_ptr<Workers> workers = make_system_workers(count);
        ASSERT_EQ(workers->count(), count);
        for (std::size_t tasks : {0u, 1u, 3u, 1000u}) {
            SCOPED_TRACE(std::to_string(count) + " workers, " + std::to_string(tasks) + " tasks");
            std::vector<std::atomic<int>> runs(tasks);
            workers->share_out(tasks, [&](std::size_t k) { ++runs[k]; });
            for (std::size_t k = 0; k < tasks; ++k) ASSERT_EQ(runs[k].load(), 1) << "task " << k;
        }
        // As many tasks as workers run all at once: none of them ends before all have begun.
        Meeting meeting(count);
        std::mutex lock;
        std::set<std::thread::id> threads;
        workers->share_out(count, [&](std::size_t) {
            meeting.arrive();
            std::lock_guard<std::mutex> hold(lock);
            threads.insert(std::this_thread::get_id());
        });
        EXPECT_EQ(threads.size(), count);
        EXPECT_TRUE(threads.count(std::this_thread::get_id()));
    }
}

TEST(SystemWorkers, KeepTheirThreadsFromOneShareOutToTheNext) {
    std::unique_ptr<Workers> workers = make_system_workers(4);
    std::mutex lock;
    std::set<std::thread::id> threads;
    for (int round = 0; round < 200; ++round) {
        workers->share_out(8, [&](std::size_t) {
            std::lock_guard<std::mutex> hold(lock);
            threads.insert(std::this_thread::get_id());
        });
    }
    EXPECT_LE(threads.size(), 4u);
}

TEST(SystemWorkers, RunANestedShareOutOnTheCallingTasksThread) {
    std::unique_ptr<Workers> workers = make_system_workers(4);
    std::vector<std::atomic<int>> runs(4 * 50);
    std::atomic<int> elsewhere{0};
    workers->share_out(4, [&](std::size_t outer) {
        const std::thread::id mine = std::this_thread::get_id();
        workers->share_out(50, [&](std::size_t inner) {
            if (std::this_thread::get_id() != mine) ++elsewhere;
            ++runs[outer * 50 + inner];
        });
    });
    EXPECT_EQ(elsewhere.load(), 0);
    for (std::size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 1) << "task " << k;
}

TEST(SystemWorkers, RethrowTheFirstExceptionAndSkipTheTasksNotYetBegun) {
    for (unsigned count : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(count) + " workers");
        std::unique_ptr<Workers> workers = make_system_workers(count);
        // On one thread the order is known: the tasks after the one that throws never begin.
        std::atomic<std::size_t> begun{0};
        try {
            workers->share_out(10000, [&](std::size_t k) {
                ++begun;
                if (k == 3) throw std::runtime_error("task 3");
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "task 3");
        }
        if (count == 1) {
            EXPECT_EQ(begun.load(), 4u);
        }
        EXPECT_LT(begun.load(), 10000u);
        // Every task throws: one of theirs comes back, once all have returned.
        std::atomic<int> running{0}, left_running{0};
        try {
            workers->share_out(64, [&](std::size_t k) {
                ++running;
                std::this_thread::yield();
                --running;
                throw std::runtime_error("task " + std::to_string(k));
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& error) {
            left_running = running.load();
            EXPECT_EQ(std::string(error.what()).rfind("task ", 0), 0u);
        }
        EXPECT_EQ(left_running.load(), 0);
        // And the workers go on working.
        std::atomic<int> runs{0};
        workers->share_out(100, [&](std::size_t) { ++runs; });
        EXPECT_EQ(runs.load(), 100);
    }
}

TEST(SystemWorkers, AreFewerWhenThreadsCannotStart) {
    for (unsigned allowed : {0u, 2u}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads can start");
        std::atomic<unsigned> started{0};
        std::unique_ptr<Workers> workers = make_workers_started_by(8, failing_after(allowed, started));
        EXPECT_EQ(workers->count(), allowed + 1);
        std::vector<std::atomic<int>> runs(500);
        workers->share_out(runs.size(), [&](std::size_t k) { ++runs[k]; });
        for (std::size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 1) << "task " << k;
        // No thread is left for a job: the caller does its work itself.
        EXPECT_EQ(workers->start([] {}), nullptr);
    }
}

TEST(SystemWorkers, RunAJobBesideTheCallerAndTellWhatItThrew) {
    std::unique_ptr<Workers> workers = make_system_workers(2);
    std::thread::id ran_on;
    std::unique_ptr<Job> job = workers->start([&] { ran_on = std::this_thread::get_id(); });
    ASSERT_NE(job, nullptr);
    job->wait();
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_NE(ran_on, std::thread::id());

    // A job's thread serves the next job once the job is waited for.
    std::thread::id next_on;
    job = workers->start([&] { next_on = std::this_thread::get_id(); });
    ASSERT_NE(job, nullptr);
    job->wait();
    EXPECT_EQ(next_on, ran_on);

    job = workers->start([] { throw std::runtime_error("hashing failed"); });
    ASSERT_NE(job, nullptr);
    EXPECT_THROW(job->wait(), std::runtime_error);
    EXPECT_NO_THROW(job->wait());  // told once

    // Destroying a job waits for it, and drops what it threw.
    std::atomic<bool> ended{false};
    job = workers->start([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ended = true;
        throw std::runtime_error("not asked for");
    });
    ASSERT_NE(job, nullptr);
    job.reset();
    EXPECT_TRUE(ended.load());
}

TEST(SystemWorkers, RunAJobsShareOutBesideTheCallersOwn) {
    std::unique_ptr<Workers> workers = make_system_workers(4);
    // The job's share_out runs while the caller's holds the helpers: it runs
    // on the job's thread, and each waits for the other's tasks to start.
    Meeting meeting(2);
    std::atomic<int> job_runs{0}, own_runs{0};
    std::unique_ptr<Job> job = workers->start([&] {
        workers->share_out(10, [&](std::size_t k) {
            if (k == 0) meeting.arrive();
            ++job_runs;
        });
    });
    ASSERT_NE(job, nullptr);
    workers->share_out(10, [&](std::size_t k) {
        if (k == 0) meeting.arrive();
        ++own_runs;
    });
    job->wait();
    EXPECT_EQ(job_runs.load(), 10);
    EXPECT_EQ(own_runs.load(), 10);
}

}  // namespace
}  // namespace quarnel
