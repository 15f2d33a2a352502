#pragma once
// Unaligned 16-byte loads and stores shared by the SSE2 forms of the audio
// library. Internal to it.

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace audio_detail {

inline __m128i Load(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void Store(uint8_t *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
// The low 8 or 4 bytes of v.
inline void Store64(uint8_t *p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
}
inline void Store32(uint8_t *p, __m128i v)
{
    const uint32_t low = uint32_t(_mm_cvtsi128_si32(v));
    std::memcpy(p, &low, 4);
}

} // namespace audio_detail
