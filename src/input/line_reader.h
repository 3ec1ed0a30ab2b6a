#pragma once

// Reads a file line by line through a small window: the first read takes the
// whole file when it is smaller than 6144 bytes, else its first 6144 bytes;
// after that the window moves on in chunks of 2048 bytes, one chunk each time
// more than 2048 bytes of it have been handed out. Memory stays bounded
// whatever the file size.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quarnel {

class LineReader {
public:
    static constexpr std::size_t kChunk = 2048;
    static constexpr std::size_t kFirstRead = 3 * kChunk;
    // Longest line handed out whole; a longer one comes in pieces of this size.
    static constexpr std::size_t kMaxLine = 1 << 20;

    // Forgets any earlier file and starts at the first byte of `file`. Every
    // byte read from it is also added to `digest`, when one is given.
    Status start(File& file, Md5* digest = nullptr);

    // True when the file is empty, or once its last line has been handed out.
    bool at_end() const { return ended_; }

    // The next line, valid until the next call: with its LF (and the CR
    // before it) when it has one; a last line without LF comes as it is.
    // NUL bytes in a line that ends in LF come out as blanks.
    Status read_line(std::string_view& line);

private:
    Status read_more(std::size_t count);

    File* file_ = nullptr;
    Md5* digest_ = nullptr;
    std::string buffer_;
    std::size_t head_ = 0;        // first byte of the buffer not handed out yet
    std::uint64_t size_ = 0;      // file length
    std::uint64_t position_ = 0;  // bytes read from the file
    // Bytes handed out from the window's front; lowered as the window moves
    // on, below 0 while a long line is read past it.
    std::int64_t since_refill_ = 0;
    bool loaded_ = false;
    bool ended_ = true;
};

}  // namespace quarnel
