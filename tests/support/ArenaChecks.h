// Checks that a container draws its memory from the offline arena.
#pragma once

#include <type_traits>

#include "core/MemorySpace.h"

namespace lumo::test {

template <typename Container>
constexpr bool onArena()
{
    return std::is_same<typename Container::allocator_type,
                        MemorySpaceAllocator<typename Container::value_type>>::value;
}

inline bool insideArena(const void* p) { return insideMemorySpace(p); }

}  // namespace lumo::test
