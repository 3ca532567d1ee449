// A password, held in memory only and wiped when it goes: never copied into
// a reason, a log or a file.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace quarrix::archive {

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view text) { assign(text); }
    Secret(const Secret &other) { assign(other.view()); }
    // A move hands the buffer over: no copy of the bytes stays behind.
    Secret(Secret &&other) noexcept : data_(std::move(other.data_)), size_(other.size_) { other.size_ = 0; }
    Secret &operator=(const Secret &other) {
        if (this != &other)
            assign(other.view());
        return *this;
    }
    Secret &operator=(Secret &&other) noexcept {
        wipe();
        data_ = std::move(other.data_);
        size_ = other.size_;
        other.size_ = 0;
        return *this;
    }
    ~Secret() { wipe(); }

    std::string_view view() const { return {data_.get(), size_}; }
    bool empty() const { return size_ == 0; }

    // Overwrites the bytes in a way the compiler may not leave out.
    void wipe() noexcept {
        volatile char *p = data_.get();
        for (std::size_t i = 0; i < size_; ++i)
            p[i] = 0;
        data_.reset();
        size_ = 0;
    }

private:
    void assign(std::string_view text) {
        wipe();
        if (text.empty())
            return;
        data_.reset(new char[text.size()]);
        std::memcpy(data_.get(), text.data(), text.size());
        size_ = text.size();
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

} // namespace quarrix::archive
