#pragma once

// The block through which a Windows child's C runtime receives its file descriptors: it reads
// STARTUPINFO's lpReserved2 (cbReserved2 its size) as a packed 32-bit count N, then N flag bytes,
// then N pointer-sized handles, for descriptors 0 to N-1. Plain bytes, so the layout is checked
// on every system.

#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::detail {

inline constexpr unsigned char kDescriptorOpen = 0x01;
inline constexpr unsigned char kDescriptorPipe = 0x08;

// `handles` for descriptors 0 to N-1; descriptors from `first_pipe` on are marked as pipes.
inline std::vector<unsigned char> runtime_descriptor_block(
    const std::vector<std::uintptr_t>& handles, std::size_t first_pipe) {
    const auto count = static_cast<std::uint32_t>(handles.size());
    std::vector<unsigned char> block(sizeof count + handles.size() * (1 + sizeof(std::uintptr_t)));
    std::memcpy(block.data(), &count, sizeof count);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        block[sizeof count + i] =
            i < first_pipe ? kDescriptorOpen
                           : static_cast<unsigned char>(kDescriptorOpen | kDescriptorPipe);
        std::memcpy(block.data() + sizeof count + handles.size() + i * sizeof(std::uintptr_t),
                    &handles[i], sizeof(std::uintptr_t));
    }
    return block;
}

}  // namespace platform::detail
