#include "input/record_text.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace quarnel {

RecordText::~RecordText() {
    release();
}

void RecordText::append(std::string_view bytes) {
    if (bytes.empty()) return;
    if (bytes.size() > capacity_ - size_) {
        // realloc, not new and copy: large blocks grow in place or are
        // remapped, so the text never stands in memory twice.
        std::size_t wanted = capacity_ < (std::size_t{1} << 20) ? std::size_t{1} << 20 : capacity_ * 2;
        if (wanted - size_ < bytes.size()) wanted = size_ + bytes.size();
        void* grown = std::realloc(bytes_, wanted);
        if (grown == nullptr) throw std::bad_alloc();
        bytes_ = static_cast<char*>(grown);
        capacity_ = wanted;
    }
    std::memcpy(bytes_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

void RecordText::cut(std::size_t size) {
    if (size < size_) size_ = size;
}

void RecordText::release() {
    std::free(bytes_);
    bytes_ = nullptr;
    size_ = capacity_ = 0;
}

}  // namespace quarnel
