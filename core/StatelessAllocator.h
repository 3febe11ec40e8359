// What the library's stateless container allocators share: in-place
// construction and destruction, and the size limit. Each allocator adds its own
// allocate and deallocate over its memory source.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <utility>

template <typename T>
struct StatelessAllocatorBase {
    using value_type = T;

    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    void destroy(U* p)
    {
        p->~U();
    }

    std::size_t max_size() const noexcept { return std::numeric_limits<std::size_t>::max() / sizeof(T); }

protected:
    // The byte count of n elements; throws when it does not fit a size_t.
    std::size_t bytesFor(std::size_t n) const
    {
        if (n > max_size()) throw std::bad_array_new_length();
        return n * sizeof(T);
    }
};
