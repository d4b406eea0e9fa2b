#pragma once

// A reply or error of a C library that its caller frees with free() (xcb's).

#include <cstdlib>

namespace tkl::platform
{

template <typename T> struct Freed {
    T *ptr = nullptr;
    Freed() = default;
    explicit Freed(T *p) : ptr(p) {}
    Freed(const Freed &) = delete;
    Freed &operator=(const Freed &) = delete;
    ~Freed() { std::free(ptr); }
    T *operator->() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }
};

} // namespace tkl::platform
