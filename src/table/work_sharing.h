#pragma once

// Work shared among a few threads by the table's steps.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace quarnel {

// Fewer blocks than this are worked on by the calling thread alone.
constexpr std::size_t kParallelMinimum = std::size_t{1} << 16;

// Runs task(0) ... task(count - 1), each once, on up to `workers` threads,
// the calling one among them; on fewer when no more can be started. The
// tasks must not throw.
template <typename Task>
void share_out(unsigned workers, std::size_t count, const Task& task) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) task(k);
    };
    std::vector<std::thread> threads;
    const std::size_t helpers = std::min<std::size_t>(workers, count);
    threads.reserve(helpers);
    for (std::size_t t = 1; t < helpers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads started and this one do the rest
        }
    }
    work();
    for (std::thread& thread : threads) thread.join();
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
