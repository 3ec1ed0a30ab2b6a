#pragma once

// Block tables loaded from block records, for the tests of the table steps,
// and the block lines the location table writes for them.

#include <cstddef>
#include <string>
#include <string_view>

#include "fake_workers.h"
#include "output/location_table.h"
#include "record_forms.h"
#include "table/block_table.h"

namespace quarnel {

// Loads the block records "start|end|label" (each followed by CR LF) as the
// run loads its converted blocks; the first `added` are the run's own.
inline void load_records(BlockTable& table, std::string_view records, TraceSink& trace, std::size_t added = 0,
                         Workers& workers = testing::one_worker()) {
    const ConvertedBlocks blocks = blocks_from_records(records);
    table.load_block_table({&blocks}, trace, workers, added);
}

// Keeps what is written to it; the `fail_at`-th write (counted from 1)
// fails and leaves nothing.
class KeptFile final : public Replacement {
public:
    explicit KeptFile(int fail_at = 0) : fail_at_(fail_at) {}
    Status write(std::string_view bytes) override {
        if (++writes == fail_at_) return Status::failure("No space left on device");
        bytes_.append(bytes);
        return Status::success();
    }
    Status finish() override { return Status::success(); }
    Status put_in_place() override { return Status::success(); }
    Status check_ready() override { return Status::success(); }
    void keep_old() override {}
    Status restore_old() override { return Status::success(); }
    std::uint64_t replaced_links() const override { return 0; }
    std::string new_file_path() const override { return {}; }
    std::uint64_t old_links() override { return 0; }
    const std::string& bytes() const { return bytes_; }

    int writes = 0;

private:
    int fail_at_;
    std::string bytes_;
};

// The block lines of the table, in its order, joined by CR LF: the location
// table as written without its comment line.
inline std::string render_location_table(const BlockTable& table) {
    KeptFile file;
    Status written = write_location_table(file, table, "", true, TableWriting{testing::one_worker()});
    return written.ok() ? file.bytes() : "(not written: " + written.reason() + ")";
}

}  // namespace quarnel
