#pragma once

// The threads behind the system's workers, for the platform floor alone:
// posix.cpp and windows.cpp start them, workers.cpp keeps them. Everything
// above the floor asks a Workers for threads.

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/workers.h"

namespace quarnel {

// The stack of each thread started here. The run's tasks neither recurse
// deeply nor keep large buffers on the stack: every test and a run on the
// largest benchmark files pass with 64 KiB, half of this. The system's
// default (8 MiB on Linux) times the processors would be most of a run's
// address space, and even 512 KiB each was a third of a small run's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kThreadStack = std::size_t{8} << 20;  // the sanitizers' frames are far larger
#else
inline constexpr std::size_t kThreadStack = std::size_t{128} << 10;
#endif

// A thread of the system, started with a stack of its own sized for the
// run's tasks (far less than the system's default).
class SystemThread {
public:
    virtual ~SystemThread() = default;
    // Waits for the thread's body to return. Once, before destruction.
    virtual void join() = 0;
};

// Starts `body` on a new thread; null when the system cannot start one (too
// many processes or threads, no room for a stack). `body` must not throw.
using ThreadStart = std::function<std::unique_ptr<SystemThread>(std::function<void()> body)>;

// The system's own way of starting a thread. On its first call it also caps
// the memory allocator's per-thread reserves, so that many threads need
// little more address space than one.
std::unique_ptr<SystemThread> start_system_thread(std::function<void()> body);

// Workers whose threads come from `start`: make_system_workers() with
// start_system_thread, and tests with a start that fails when they want.
std::unique_ptr<Workers> make_workers_started_by(unsigned count, ThreadStart start);

}  // namespace quarnel
