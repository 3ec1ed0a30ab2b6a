#pragma once

// The block records of a run, each followed by CR LF, in the order in which
// they were made: held in memory from the first input file to the load into
// the block table. No file holds them at any time.

#include <cstddef>
#include <string_view>

namespace quarnel {

class RecordText {
public:
    RecordText() = default;
    ~RecordText();
    RecordText(const RecordText&) = delete;
    RecordText& operator=(const RecordText&) = delete;

    // Appends the bytes; throws std::bad_alloc when memory runs out.
    void append(std::string_view bytes);
    // Keeps only the first `size` bytes (no more than there are).
    void cut(std::size_t size);
    // Frees the memory; the text is empty afterwards.
    void release();

    std::size_t size() const { return size_; }
    std::string_view view() const { return {bytes_, size_}; }

private:
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace quarnel
