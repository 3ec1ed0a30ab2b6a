#include "platform/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/system_thread.h"

namespace quarnel {
namespace {

// True on a thread while it runs a task of share_out(): a share_out() it
// calls runs on it alone.
thread_local bool in_task = false;

// One call of share_out() as its threads see it.
class Round {
public:
    Round(std::size_t tasks, const std::function<void(std::size_t)>& task) : tasks_(tasks), task_(task) {}

    // Takes tasks until none is left or one has thrown.
    void work() {
        const bool outer = in_task;
        in_task = true;
        for (std::size_t k = next_.fetch_add(1); k < tasks_ && !stopped_.load(); k = next_.fetch_add(1)) {
            try {
                task_(k);
            } catch (...) {
                std::lock_guard<std::mutex> hold(failure_lock_);
                if (!failure_) failure_ = std::current_exception();
                stopped_ = true;
            }
        }
        in_task = outer;
    }

    void rethrow() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    const std::size_t tasks_;
    const std::function<void(std::size_t)>& task_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopped_{false};
    std::mutex failure_lock_;
    std::exception_ptr failure_;
};

// A thread kept for the jobs: it runs one task at a time, and waits for the
// next one between them.
class JobThread {
public:
    // Null when no thread can be started.
    static std::unique_ptr<JobThread> start(const ThreadStart& start) {
        auto kept = std::make_unique<JobThread>();
        kept->thread_ = start([raw = kept.get()] { raw->serve(); });
        if (kept->thread_ == nullptr) return nullptr;
        return kept;
    }
    ~JobThread() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_ != nullptr) thread_->join();
    }

    void give(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            task_ = std::move(task);
            busy_ = true;
        }
        changed_.notify_all();
    }

    // Waits for the task given last; what it threw, if anything.
    std::exception_ptr wait() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return !busy_; });
        return std::exchange(failure_, nullptr);
    }

private:
    void serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            changed_.wait(hold, [this] { return stopping_ || task_ != nullptr; });
            if (task_ == nullptr) return;
            std::function<void()> task = std::move(task_);
            task_ = nullptr;
            hold.unlock();
            std::exception_ptr failure;
            try {
                task();
            } catch (...) {
                failure = std::current_exception();
            }
            task = nullptr;  // what it holds goes before the waiter goes on
            hold.lock();
            failure_ = failure;
            busy_ = false;
            changed_.notify_all();
        }
    }

    std::unique_ptr<SystemThread> thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::function<void()> task_;
    std::exception_ptr failure_;
    bool busy_ = false;
    bool stopping_ = false;
};

class SystemWorkers;

class SystemJob final : public Job {
public:
    SystemJob(SystemWorkers& owner, std::unique_ptr<JobThread> thread) : owner_(owner), thread_(std::move(thread)) {}
    ~SystemJob() override;
    void wait() override;

private:
    SystemWorkers& owner_;
    std::unique_ptr<JobThread> thread_;  // null once waited for
};

class SystemWorkers final : public Workers {
public:
    SystemWorkers(unsigned count, ThreadStart start) : start_(std::move(start)) {
        const unsigned wanted = count < 1 ? 0 : count - 1;
        helpers_.reserve(wanted);
        for (unsigned index = 0; index < wanted; ++index) {
            auto helper = std::make_unique<Helper>();
            helper->thread = start_([this, raw = helper.get()] { serve(*raw); });
            if (helper->thread == nullptr) break;  // the threads there are do the work
            helpers_.push_back(std::move(helper));
        }
        count_ = static_cast<unsigned>(helpers_.size()) + 1;
    }

    ~SystemWorkers() override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        for (auto& helper : helpers_) helper->wake.notify_one();
        for (auto& helper : helpers_) helper->thread->join();
        idle_jobs_.clear();
    }

    unsigned count() const override { return count_; }

    void share_out(std::size_t tasks, const std::function<void(std::size_t)>& task) override {
        Round round(tasks, task);
        std::unique_lock<std::mutex> in_use(in_use_, std::defer_lock);
        // A nested call is told by its thread; a call beside a running one
        // (from a job) finds the helpers in use.
        if (tasks <= 1 || helpers_.empty() || in_task || !in_use.try_lock()) {
            round.work();
            round.rethrow();
            return;
        }
        const std::size_t wanted = std::min(helpers_.size(), tasks - 1);
        {
            std::lock_guard<std::mutex> hold(lock_);
            round_ = &round;
            running_ = wanted;
            for (std::size_t h = 0; h < wanted; ++h) helpers_[h]->given = true;
        }
        for (std::size_t h = 0; h < wanted; ++h) helpers_[h]->wake.notify_one();
        round.work();
        {
            std::unique_lock<std::mutex> hold(lock_);
            done_.wait(hold, [this] { return running_ == 0; });
            round_ = nullptr;
        }
        in_use.unlock();
        round.rethrow();
    }

    std::unique_ptr<Job> start(std::function<void()> task) override {
        std::unique_ptr<JobThread> thread;
        {
            std::lock_guard<std::mutex> hold(jobs_lock_);
            if (!idle_jobs_.empty()) {
                thread = std::move(idle_jobs_.back());
                idle_jobs_.pop_back();
            }
        }
        if (thread == nullptr) thread = JobThread::start(start_);
        if (thread == nullptr) return nullptr;
        thread->give(std::move(task));
        return std::make_unique<SystemJob>(*this, std::move(thread));
    }

    // Keeps a job's thread, its task done, for the next job.
    void keep(std::unique_ptr<JobThread> thread) {
        std::lock_guard<std::mutex> hold(jobs_lock_);
        idle_jobs_.push_back(std::move(thread));
    }

private:
    // A thread that shares the rounds out. Each waits for a wake-up of its
    // own, so that a round for fewer tasks than threads wakes only those it
    // wants.
    struct Helper {
        std::unique_ptr<SystemThread> thread;
        std::condition_variable wake;
        bool given = false;  // a round waits for this helper; under lock_
    };

    void serve(Helper& self) {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            self.wake.wait(hold, [&] { return stopping_ || self.given; });
            if (!self.given) return;
            self.given = false;
            Round& round = *round_;
            hold.unlock();
            round.work();
            hold.lock();
            if (--running_ == 0) done_.notify_one();
        }
    }

    ThreadStart start_;
    unsigned count_ = 1;
    std::vector<std::unique_ptr<Helper>> helpers_;
    std::mutex in_use_;  // held while a round is shared out
    std::mutex lock_;    // guards the helpers' state, the round and what follows
    std::condition_variable done_;
    Round* round_ = nullptr;
    std::size_t running_ = 0;  // helpers still at the round
    bool stopping_ = false;
    std::mutex jobs_lock_;
    std::vector<std::unique_ptr<JobThread>> idle_jobs_;
};

SystemJob::~SystemJob() {
    if (thread_ == nullptr) return;
    thread_->wait();  // what it threw is dropped: nobody asked
    owner_.keep(std::move(thread_));
}

void SystemJob::wait() {
    if (thread_ == nullptr) return;
    std::exception_ptr failure = thread_->wait();
    owner_.keep(std::move(thread_));
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::unique_ptr<Workers> make_workers_started_by(unsigned count, ThreadStart start) {
    return std::make_unique<SystemWorkers>(count, std::move(start));
}

std::unique_ptr<Workers> make_system_workers(unsigned count) {
    return make_workers_started_by(count, start_system_thread);
}

}  // namespace quarnel
