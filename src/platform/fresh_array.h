#pragma once

// Room for many plain values that the threads which use it fill first. The
// room is not initialised when it is made: nothing writes its memory before
// the code that fills it does, so that the system's work for each new page
// (far more than the writing itself) falls on the threads that fill it, each
// on its own part, and no thread writes a byte that another one fills.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace quarnel {

template <typename T>
class FreshArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the values are copied and dropped as bytes");

public:
    FreshArray() = default;
    // `size` values, not initialised: each one must be written before it is read.
    static FreshArray uninitialised(std::size_t size) {
        FreshArray room;
        room.reserve(size);
        room.size_ = size;
        return room;
    }
    FreshArray(const FreshArray& other) { *this = other; }
    FreshArray(FreshArray&& other) noexcept { swap(other); }
    FreshArray& operator=(const FreshArray& other) {
        if (this == &other) return *this;
        FreshArray copy = uninitialised(other.size_);
        if (other.size_ > 0) std::memcpy(copy.data_, other.data_, other.size_ * sizeof(T));
        swap(copy);
        return *this;
    }
    FreshArray& operator=(FreshArray&& other) noexcept {
        FreshArray taken(std::move(other));  // no self-move problem: `other` is emptied first
        swap(taken);
        return *this;
    }
    ~FreshArray() {
        if (data_ != nullptr) std::allocator<T>().deallocate(data_, capacity_);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t k) { return data_[k]; }
    const T& operator[](std::size_t k) const { return data_[k]; }
    T& front() { return data_[0]; }
    T& back() { return data_[size_ - 1]; }
    const T& front() const { return data_[0]; }
    const T& back() const { return data_[size_ - 1]; }

    // Room for `capacity` values in all without moving them again.
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        T* grown = std::allocator<T>().allocate(capacity);
        if (size_ > 0) std::memcpy(grown, data_, size_ * sizeof(T));
        if (data_ != nullptr) std::allocator<T>().deallocate(data_, capacity_);
        data_ = grown;
        capacity_ = capacity;
    }
    void push_back(const T& value) {
        if (size_ == capacity_) {
            const T kept = value;  // `value` may live in the room that moves
            reserve(std::max<std::size_t>(16, 2 * capacity_));
            data_[size_++] = kept;
            return;
        }
        data_[size_++] = value;
    }
    // Cuts to `size` values, or adds value-initialised ones up to it.
    void resize(std::size_t size) {
        if (size > size_) {
            reserve(std::max(size, 2 * capacity_));
            std::fill(data_ + size_, data_ + size, T{});
        }
        size_ = size;
    }
    void clear() { size_ = 0; }
    void swap(FreshArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace quarnel
