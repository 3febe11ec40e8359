// What the PNG format itself fixes, for everything here that walks PNG bytes
// (the decoder and its fuzzer): the file signature, and chunk lengths, CRCs
// and image sizes as big-endian 32-bit numbers. Internal to the library.
#pragma once

#include <cstdint>

namespace lumo::platform {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

inline std::uint32_t readBigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace lumo::platform
