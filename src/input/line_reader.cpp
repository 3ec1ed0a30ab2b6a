/*
 * Hands out a file line by line as views into a buffer that is filled in chunks. start() must come
 * first and resets all state; read_line() then calls read_more() whenever the window needs more
 * bytes. A line keeps its LF, so a blank line is not empty, and an empty view with a success
 * status means the end. A view holds only until the next read_line(), which may move or drop the
 * buffer's bytes.
 */
#include "input/line_reader.h"

#include <algorithm>
#include <cstring>

namespace quarnel {

Status LineReader::start(File& file, Md5* digest) {
    file_ = &file;
    digest_ = digest;
    buffer_.clear();
    head_ = 0;
    position_ = 0;
    since_refill_ = 0;
    loaded_ = false;
    Result<std::uint64_t> size = file.size();
    if (!size.ok()) {
        size_ = 0;
        ended_ = true;
        return size.status();
    }
    size_ = size.value();
    ended_ = size_ == 0;
    return Status::success();
}

// Reads up to `count` more bytes into the window. A file that ends early has
// shrunk: its size becomes what could be read.
Status LineReader::read_more(std::size_t count) {
    // Lines already handed out are dropped only once they are over half of a large buffer, so the
    // bytes moved down are fewer than those freed.
    if (head_ > 16 * kChunk && head_ * 2 > buffer_.size()) {
        buffer_.erase(0, head_);
        head_ = 0;
    }
    std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + count);
    std::size_t got = 0;
    while (got < count) {
        Result<std::size_t> n = file_->read(buffer_.data() + old_size + got, count - got);
        if (!n.ok()) {
            buffer_.resize(old_size + got);
            position_ += got;
            return n.status();
        }
        if (n.value() == 0) {
            size_ = position_ + got;
            break;
        }
        got += n.value();
    }
    buffer_.resize(old_size + got);
    position_ += got;
    // The digest takes the bytes as read, before read_line() turns any NUL among them into a
    // blank.
    if (digest_ != nullptr) digest_->update(std::string_view(buffer_.data() + old_size, got));
    return Status::success();
}

Status LineReader::read_line(std::string_view& line) {
    line = {};
    if (ended_) return Status::success();

    if (!loaded_) {
        loaded_ = true;
        Status read = read_more(size_ < kFirstRead ? static_cast<std::size_t>(size_) : kFirstRead);
        if (!read.ok()) return read;
    } else if (since_refill_ > static_cast<std::int64_t>(kChunk) && position_ < size_) {
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size_ - position_));
        Status read = read_more(k);
        if (!read.ok()) return read;
        since_refill_ -= static_cast<std::int64_t>(k) - 1;
    }

    // Find the end of the line, reading on while a long line has no LF yet.
    // `searched` counts from head_: a read may move the window's bytes.
    std::size_t searched = 0;
    const char* lf = nullptr;
    for (;;) {
        std::size_t limit = std::min(buffer_.size(), head_ + kMaxLine);
        if (limit > head_ + searched)
            lf = static_cast<const char*>(
                std::memchr(buffer_.data() + head_ + searched, '\n', limit - head_ - searched));
        // Stops at an LF, at the longest line allowed or at the end of the file; otherwise the
        // next pass searches only the bytes newly read.
        if (lf != nullptr || limit - head_ >= kMaxLine || position_ >= size_) break;
        searched = limit - head_;
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size_ - position_));
        Status read = read_more(k);
        if (!read.ok()) return read;
        // The window moved on as by a refill.
        since_refill_ -= static_cast<std::int64_t>(k) - 1;
    }

    std::size_t begin = head_;
    std::size_t length;
    if (lf != nullptr) {
        length = static_cast<std::size_t>(lf - (buffer_.data() + begin)) + 1;
        char* text = buffer_.data() + begin;
        for (char* nul = static_cast<char*>(std::memchr(text, '\0', length)); nul != nullptr;
             nul = static_cast<char*>(std::memchr(nul + 1, '\0', length - (nul + 1 - text))))
            *nul = ' ';
    } else {
        // Without an LF this is the file's last line or the first kMaxLine bytes of a longer one,
        // whose rest comes as the next line. NUL bytes stay as they are here.
        length = std::min(buffer_.size() - begin, kMaxLine);
    }
    head_ += length;
    since_refill_ += static_cast<std::int64_t>(length);
    // Both must hold: the window can be used up while the file still has bytes to read.
    if (head_ == buffer_.size() && position_ >= size_) ended_ = true;
    line = std::string_view(buffer_.data() + begin, length);
    return Status::success();
}

}  // namespace quarnel
