#pragma once

// Threads for the run's work. Every step that shares work among threads, or
// keeps a task going beside its own (a hasher, a renderer), asks a Workers
// for it; nothing else starts a thread. The system's workers stand behind
// make_system_workers(); the tests use workers that run tasks one after the
// other in an order they choose.

#include <cstddef>
#include <functional>
#include <memory>

namespace quarnel {

// A task started beside the caller. Destroying it waits for the task (and
// drops what it threw, unless wait() told it).
class Job {
public:
    virtual ~Job() = default;
    // Waits for the task to end, and rethrows what it threw (once).
    virtual void wait() = 0;
};

class Workers {
public:
    // Every Job that start() gave must be gone before its Workers.
    virtual ~Workers() = default;

    // The most tasks share_out() runs at once, the caller's thread among
    // them; at least 1, and the same for the Workers' whole life. Work is
    // cut for this many.
    virtual unsigned count() const = 0;

    // Runs task(0) ... task(tasks - 1), each once, in any order and any
    // number at once up to count(), the caller's thread among them, and
    // returns when every one has returned. When a task throws, the tasks not
    // yet begun are skipped and the first exception is rethrown here once
    // the others have returned. A task may call share_out() itself; its
    // tasks then run on that task's thread, one after the other. So do the
    // tasks of a share_out() called beside one already running (from a Job).
    virtual void share_out(std::size_t tasks, const std::function<void(std::size_t)>& task) = 0;

    // Starts `task` on a thread beside the caller, for work that goes on
    // while the caller does its own. Null when no thread can be started:
    // the caller then does the work itself. The task may run share_out().
    virtual std::unique_ptr<Job> start(std::function<void()> task) = 0;
};

// Workers on up to `count` threads of the system (the caller's among them),
// started here and kept until the Workers go; fewer when no more can be
// started, down to the caller alone. Jobs get threads of their own, kept
// for the next job once a job is waited for.
std::unique_ptr<Workers> make_system_workers(unsigned count);

}  // namespace quarnel
