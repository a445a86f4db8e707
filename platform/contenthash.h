#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

// A hash of a file's bytes taken as they pass by in pieces of any size, so that a file read or
// written once for its own sake is also known by a number, without a second read or a copy.
namespace platform
{

/// The finaliser of MurmurHash3: every bit of `h`, the last bytes mixed in included, reaches
/// every bit of the result.
inline std::uint64_t SpreadHashBits(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

class ContentHasher
{
public:
    void Feed(std::string_view bytes)
    {
        m_size += bytes.size();
        if (m_tailSize > 0) {
            const std::size_t take = std::min(bytes.size(), sizeof m_tail - m_tailSize);
            std::memcpy(m_tail + m_tailSize, bytes.data(), take);
            m_tailSize += take;
            bytes.remove_prefix(take);
            if (m_tailSize < sizeof m_tail)
                return;
            mixBlock(m_tail);
            m_tailSize = 0;
        }
        while (bytes.size() >= kBlock) {
            mixBlock(bytes.data());
            bytes.remove_prefix(kBlock);
        }
        std::memcpy(m_tail, bytes.data(), bytes.size());
        m_tailSize = bytes.size();
    }

    /// The hash of everything fed so far: the same however the bytes were cut into pieces.
    std::uint64_t Value() const
    {
        std::uint64_t h = m_size;
        for (const std::uint64_t lane : m_lanes)
            h = step(h, lane);
        std::size_t at = 0;
        for (; at + 8 <= m_tailSize; at += 8)
            h = step(h, word(m_tail + at));
        std::uint64_t last = 0;
        std::memcpy(&last, m_tail + at, m_tailSize - at);
        h = step(h, last);
        return SpreadHashBits(h);
    }

    std::uint64_t Size() const { return m_size; }

private:
    /// Four words at a time, one to each lane: the lanes' steps do not wait for one another,
    /// so a file read or written once is hashed at several times the speed of a single chain.
    static constexpr std::size_t kLanes = 4;
    static constexpr std::size_t kBlock = 8 * kLanes;

    static std::uint64_t word(const char* bytes)
    {
        std::uint64_t w = 0;
        std::memcpy(&w, bytes, sizeof w);
        return w;
    }
    // For a fixed state each word gives another result, and for a fixed word each state does:
    // two files that differ in one word never hash alike.
    static std::uint64_t step(std::uint64_t state, std::uint64_t w)
    {
        const std::uint64_t x = state ^ w;
        return ((x << 29) | (x >> 35)) * 0x9e3779b97f4a7c15ULL;
    }
    void mixBlock(const char* block)
    {
        for (std::size_t lane = 0; lane < kLanes; ++lane)
            m_lanes[lane] = step(m_lanes[lane], word(block + 8 * lane));
    }

    // Each lane starts elsewhere, so that words swapped between lanes change the hash.
    std::uint64_t m_lanes[kLanes] = {0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL, 0xa4093822299f31d0ULL,
                                     0x082efa98ec4e6c89ULL};
    std::uint64_t m_size = 0;
    char m_tail[kBlock] = {};
    std::size_t m_tailSize = 0;
};

} // namespace platform
