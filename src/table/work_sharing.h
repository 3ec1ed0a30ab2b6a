#pragma once

// Work shared among a few threads. The threads are kept from one piece of
// work to the next: starting threads anew for each step costs more than
// many a step itself on a table of a few hundred thousand blocks.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

namespace quarnel {

// Fewer blocks than this are worked on by the calling thread alone.
constexpr std::size_t kParallelMinimum = std::size_t{1} << 16;

// Runs `work` on the calling thread and on up to `helpers` more at once, and
// returns when all of them have returned; on fewer when no more threads can
// be started.
void run_on_threads(unsigned helpers, const std::function<void()>& work);

// Starts threads enough for run_on_threads(helpers, ...), so that starting
// them goes on while the calling thread does other work.
void prepare_threads(unsigned helpers);

// Runs task(0) ... task(count - 1), each once, on up to `workers` threads,
// the calling one among them. The tasks must not throw.
template <typename Task>
void share_out(unsigned workers, std::size_t count, const Task& task) {
    std::atomic<std::size_t> next{0};
    const std::function<void()> work = [&] {
        for (std::size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) task(k);
    };
    const std::size_t threads = std::min<std::size_t>(workers, count);
    if (threads <= 1) {
        work();
        return;
    }
    run_on_threads(static_cast<unsigned>(threads - 1), work);
}

// Makes room for `size` elements in the empty `items`, its memory first
// written on up to `workers` threads, a byte a page: the kernel's work for
// each new page, far more than the writing, is then shared among them.
template <typename T>
void reserve_on_threads(std::vector<T>& items, std::size_t size, unsigned workers) {
    items.reserve(size);
    if (workers <= 1 || size < kParallelMinimum) return;
    constexpr std::size_t kPage = 4096;
    unsigned char* const storage = reinterpret_cast<unsigned char*>(items.data());
    const std::size_t bytes = size * sizeof(T);
    share_out(workers, workers, [&](std::size_t w) {
        for (std::size_t at = bytes * w / workers / kPage * kPage; at < bytes * (w + 1) / workers; at += kPage)
            storage[at] = 0;
    });
}

}  // namespace quarnel
