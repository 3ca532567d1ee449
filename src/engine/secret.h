// A password, held in memory only and wiped when it goes: never copied into
// a reason, a log or a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quarrix::archive {

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view text) : text_(text) {}
    Secret(const Secret &other) : text_(other.text_) {}
    Secret(Secret &&other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
    Secret &operator=(Secret other) noexcept {
        wipe();
        text_.swap(other.text_);
        return *this;
    }
    ~Secret() { wipe(); }

    std::string_view view() const { return text_; }
    bool empty() const { return text_.empty(); }

    // Overwrites the bytes in a way the compiler may not leave out.
    void wipe() noexcept {
        volatile char *p = text_.data();
        for (std::size_t i = 0; i < text_.size(); ++i)
            p[i] = 0;
        text_.clear();
    }

private:
    std::string text_;
};

} // namespace quarrix::archive
