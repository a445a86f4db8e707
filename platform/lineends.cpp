#include "platform/lineends.h"

#include <algorithm>
#include <cstddef>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform
{

bool LineEndPairsHold(std::string_view bytes)
{
    // This runs over the whole entry area at each save, so it compares 16 bytes with the 16
    // before them, one place over, and looks at the result only once a kilobyte.
    const char* const begin = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 1;
#ifdef __SSE2__
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r');
    constexpr std::size_t kBlock = 16;
    constexpr std::size_t kBlocksPerLook = 64;
    while (size > at && size - at >= kBlock) {
        const std::size_t stop = std::min(size - kBlock + 1, at + kBlock * kBlocksPerLook);
        __m128i mismatches = _mm_setzero_si128();
        for (; at < stop; at += kBlock) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at - 1));
            mismatches = _mm_or_si128(mismatches,
                                      _mm_xor_si128(_mm_cmpeq_epi8(here, lfs), _mm_cmpeq_epi8(before, crs)));
        }
        if (_mm_movemask_epi8(mismatches) != 0)
            return false;
    }
#endif
    for (; at < size; ++at) {
        if ((begin[at] == '\n') != (begin[at - 1] == '\r'))
            return false;
    }
    return true;
}

bool LineEndsHoldAtTheEnds(std::string_view bytes)
{
    return bytes.empty() || (bytes.front() != '\n' && bytes.back() != '\r');
}

bool IsCanonicalDiskText(std::string_view bytes)
{
    return LineEndsHoldAtTheEnds(bytes) && LineEndPairsHold(bytes);
}

} // namespace platform
