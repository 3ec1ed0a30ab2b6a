#include "table/block_order.h"

#include <algorithm>
#include <memory>
#include <span>

#include "platform/fresh_array.h"

namespace quarnel {
namespace {

// More ascending runs than this are sorted rather than merged.
constexpr std::size_t kMaxRuns = 64;

std::uint64_t span_key(const Block& block) {
    return std::uint64_t{block.start} << 32 | block.end;
}

struct Before {
    const std::uint32_t* rank;
    bool operator()(const Block& a, const Block& b) const {
        const std::uint64_t ka = span_key(a), kb = span_key(b);
        if (ka != kb) return ka < kb;
        if (a.label != b.label) return rank[a.label] < rank[b.label];
        return a.added < b.added;
    }
};

// Where each ascending run of `blocks` starts: 0 first, then every block
// that comes before its predecessor; more than `limit` only when there are.
// The blocks are looked at in `parts` parts on the workers.
std::vector<std::size_t> run_starts(std::span<const Block> blocks, Before before, Workers& workers, std::size_t parts,
                                    std::size_t limit) {
    const std::size_t n = blocks.size();
    std::vector<std::vector<std::size_t>> found(parts);
    for (std::vector<std::size_t>& starts : found) starts.reserve(limit + 1);
    workers.share_out(parts, [&](std::size_t w) {
        std::vector<std::size_t>& starts = found[w];
        const std::size_t end = n * (w + 1) / parts;
        for (std::size_t k = std::max<std::size_t>(1, n * w / parts); k < end && starts.size() <= limit; ++k)
            if (before(blocks[k], blocks[k - 1])) starts.push_back(k);
    });
    std::vector<std::size_t> runs{0};
    for (const std::vector<std::size_t>& starts : found) runs.insert(runs.end(), starts.begin(), starts.end());
    return runs;
}

// One ascending piece still to merge, with the span of its next block.
struct Head {
    std::uint64_t key;
    const Block* at;
    const Block* end;
};

// Merges the ascending pieces in `heads` into `out`.
void merge_pieces(std::vector<Head>& heads, Block* out, Before before) {
    std::erase_if(heads, [](const Head& head) { return head.at == head.end; });
    if (heads.empty()) return;
    if (heads.size() == 1) {
        std::copy(heads[0].at, heads[0].end, out);
        return;
    }
    if (heads.size() == 2) {
        std::merge(heads[0].at, heads[0].end, heads[1].at, heads[1].end, out, before);
        return;
    }
    auto first = [before](const Head& a, const Head& b) {
        return a.key != b.key ? a.key < b.key : before(*a.at, *b.at);
    };
    for (Head& head : heads) head.key = span_key(*head.at);
    std::make_heap(heads.begin(), heads.end(), [&](const Head& a, const Head& b) { return first(b, a); });
    for (;;) {
        Head head = heads[0];
        if (heads.size() == 1) {
            std::copy(head.at, head.end, out);
            return;
        }
        // The first piece's blocks go out up to the next head of another
        // piece: neighbours in the order often come from one piece.
        const Head& next = heads.size() > 2 && first(heads[2], heads[1]) ? heads[2] : heads[1];
        const Block& bound = *next.at;
        do {
            *out++ = *head.at++;
        } while (head.at != head.end &&
                 (span_key(*head.at) < next.key || (span_key(*head.at) == next.key && !before(bound, *head.at))));
        if (head.at == head.end) {
            head = heads.back();
            heads.pop_back();
        } else {
            head.key = span_key(*head.at);
        }
        // The head goes down to its place in the heap.
        const std::size_t size = heads.size();
        std::size_t k = 0;
        for (std::size_t child = 1; child < size; child = 2 * k + 1) {
            if (child + 1 < size && first(heads[child + 1], heads[child])) ++child;
            if (!first(heads[child], head)) break;
            heads[k] = heads[child];
            k = child;
        }
        heads[k] = head;
    }
}

// Merges the ascending runs [runs[r], runs[r + 1]) of `blocks` into one. The
// output is cut into slices at keys sampled from the runs; each slice merges
// the runs' parts between its two keys into its own stretch of the output.
// The copy the runs are merged from is cut in `parts` parts.
void merge_runs(std::span<Block> blocks, const std::vector<std::size_t>& runs, Before before, Workers& workers,
                std::size_t parts) {
    const std::size_t n = blocks.size();
    const std::size_t run_count = runs.size() - 1;
    FreshArray<Block> scratch = FreshArray<Block>::uninitialised(n);
    Block* const from = scratch.data();
    workers.share_out(parts, [&](std::size_t w) {
        const std::size_t begin = n * w / parts, end = n * (w + 1) / parts;
        std::copy(blocks.begin() + static_cast<std::ptrdiff_t>(begin),
                  blocks.begin() + static_cast<std::ptrdiff_t>(end), from + begin);
    });

    const std::size_t slices = parts == 1 ? 1 : 2 * parts;
    // bounds[j * run_count + r]: where slice j starts in run r.
    std::vector<std::size_t> bounds((slices + 1) * run_count);
    for (std::size_t r = 0; r < run_count; ++r) {
        bounds[r] = runs[r];
        bounds[slices * run_count + r] = runs[r + 1];
    }
    if (slices > 1) {
        std::vector<Block> samples;
        const std::size_t wanted = 32 * slices;
        for (std::size_t r = 0; r < run_count; ++r) {
            const std::size_t length = runs[r + 1] - runs[r];
            const std::size_t count = std::max<std::size_t>(1, length * wanted / n);
            for (std::size_t i = 0; i < count; ++i)
                samples.push_back(from[runs[r] + (2 * i + 1) * length / (2 * count)]);
        }
        std::sort(samples.begin(), samples.end(), before);
        for (std::size_t j = 1; j < slices; ++j) {
            const Block& key = samples[j * samples.size() / slices];
            for (std::size_t r = 0; r < run_count; ++r)
                bounds[j * run_count + r] =
                    static_cast<std::size_t>(std::lower_bound(from + runs[r], from + runs[r + 1], key, before) - from);
        }
    }
    std::vector<std::vector<Head>> heads(slices);
    std::vector<std::size_t> out(slices, 0);
    for (std::size_t j = 0; j < slices; ++j) {
        for (std::size_t r = 0; r < run_count; ++r) {
            heads[j].push_back(Head{0, from + bounds[j * run_count + r], from + bounds[(j + 1) * run_count + r]});
            out[j] += bounds[j * run_count + r] - runs[r];
        }
    }
    workers.share_out(slices, [&](std::size_t j) { merge_pieces(heads[j], blocks.data() + out[j], before); });
}

}  // namespace

void put_in_order(std::span<Block> blocks, const std::vector<std::uint32_t>& rank, Workers& workers) {
    const Before before{rank.data()};
    const std::size_t n = blocks.size();
    if (n < 2) return;
    const std::size_t parts = parts_for(n, workers);
    std::vector<std::size_t> runs = run_starts(blocks, before, workers, parts, kMaxRuns);
    if (runs.size() == 1) return;
    if (runs.size() > kMaxRuns) {
        if (parts == 1) {
            std::sort(blocks.begin(), blocks.end(), before);
            return;
        }
        // Sorted in one piece per worker, then merged.
        runs.clear();
        for (std::size_t w = 0; w < parts; ++w) runs.push_back(n * w / parts);
        workers.share_out(parts, [&](std::size_t w) {
            const std::size_t end = w + 1 < parts ? runs[w + 1] : n;
            std::sort(blocks.begin() + static_cast<std::ptrdiff_t>(runs[w]),
                      blocks.begin() + static_cast<std::ptrdiff_t>(end), before);
        });
    }
    runs.push_back(n);
    merge_runs(blocks, runs, before, workers, parts);
}

}  // namespace quarnel
