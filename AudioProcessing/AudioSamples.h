#pragma once
// Per-sample reading and writing of the ten PCM formats, shared by the
// converters, the volume functions and the tails of their SSE2 forms, so that
// every form uses the same arithmetic. Internal to the audio library.

#include <cstdint>
#include <cstring>

namespace audio_detail {

// Bytes per sample of format F (0 to 9).
template <int F>
constexpr int Width = F <= 1 ? 1 : (F <= 3 ? 2 : (F <= 5 ? 3 : 4));
template <int F>
constexpr bool IsFloat = F >= 8;
template <int F>
constexpr bool IsBigEndian = F == 3 || F == 5 || F == 7 || F == 9;

inline uint16_t Load16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t Load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void Store32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// The signed value of an integer sample (unsigned 8-bit minus 128; 24-bit
// sign-extended).
template <int F>
inline int32_t ReadInt(const uint8_t *p)
{
    if constexpr (F == 0)
        return int32_t(p[0]) - 128;
    else if constexpr (F == 1)
        return int8_t(p[0]);
    else if constexpr (F == 2)
        return int16_t(Load16(p));
    else if constexpr (F == 3)
        return int16_t(__builtin_bswap16(Load16(p)));
    else if constexpr (F == 4)
        return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
    else if constexpr (F == 5)
        return int32_t(uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24) >> 8;
    else if constexpr (F == 6)
        return int32_t(Load32(p));
    else
        return int32_t(__builtin_bswap32(Load32(p)));
}

// Writes a value already in the range of integer format F.
template <int F>
inline void WriteInt(uint8_t *p, int32_t v)
{
    const uint32_t u = uint32_t(v);
    if constexpr (F == 0)
        p[0] = uint8_t(u ^ 0x80);
    else if constexpr (F == 1)
        p[0] = uint8_t(u);
    else if constexpr (F == 2)
        Store16(p, uint16_t(u));
    else if constexpr (F == 3)
        Store16(p, __builtin_bswap16(uint16_t(u)));
    else if constexpr (F == 4) {
        p[0] = uint8_t(u);
        p[1] = uint8_t(u >> 8);
        p[2] = uint8_t(u >> 16);
    } else if constexpr (F == 5) {
        p[0] = uint8_t(u >> 16);
        p[1] = uint8_t(u >> 8);
        p[2] = uint8_t(u);
    } else if constexpr (F == 6)
        Store32(p, u);
    else
        Store32(p, __builtin_bswap32(u));
}

template <int F>
inline float ReadFloat(const uint8_t *p)
{
    uint32_t bits = Load32(p);
    if constexpr (F == 9)
        bits = __builtin_bswap32(bits);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

template <int F>
inline void WriteFloat(uint8_t *p, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    if constexpr (F == 9)
        bits = __builtin_bswap32(bits);
    Store32(p, bits);
}

// 1 / full scale of integer format F, exact in single precision.
template <int F>
constexpr float InverseScale = Width<F> == 1 ? 1.0f / 128.0f
                               : Width<F> == 2 ? 1.0f / 32768.0f
                               : Width<F> == 3 ? 1.0f / 8388608.0f
                                               : 1.0f / 2147483648.0f;

template <int F>
inline float IntToFloat(int32_t v)
{
    return float(v) * InverseScale<F>;
}

// A float sample as integer format F (the value written by WriteInt<F>).
// NaN gives the most negative value.
template <int F>
inline int32_t FloatToInt(float f)
{
    if constexpr (F == 0) {
        const float y = f * 128.0f + 128.0f;
        if (!(y >= 0.0f))
            return -128;
        if (y >= 256.0f)
            return 127;
        return int32_t(y) - 128;
    } else if constexpr (F == 6) {
        const double d = double(f) * 2147483647.0;
        if (!(d >= -2147483648.0))
            return INT32_MIN;
        if (d > 2147483647.0)
            return INT32_MAX;
        return int32_t(d);
    } else if constexpr (F == 7) {
        const float y = f * 2147483648.0f;
        if (!(y >= -2147483648.0f))
            return INT32_MIN;
        if (y >= 2147483648.0f)
            return INT32_MAX;
        return int32_t(y);
    } else {
        constexpr float S = Width<F> == 1 ? 128.0f : (Width<F> == 2 ? 32768.0f : 8388608.0f);
        const float y = f * S;
        if (!(y >= -S))
            return int32_t(-S);
        if (y >= S)
            return int32_t(S) - 1;
        return int32_t(y);
    }
}

// One converter cell of the table: count samples from format S to format D.
template <int S, int D>
inline void ConvertCell(const void *source, void *destination, int count)
{
    if (count <= 0)
        return;
    const uint8_t *s = static_cast<const uint8_t *>(source);
    uint8_t *d = static_cast<uint8_t *>(destination);
    if constexpr (S == D) {
        std::memcpy(d, s, size_t(count) * Width<S>);
    } else if constexpr (IsFloat<S> && IsFloat<D>) {
        for (int i = 0; i < count; ++i, s += 4, d += 4)
            Store32(d, __builtin_bswap32(Load32(s)));
    } else if constexpr (!IsFloat<S> && !IsFloat<D>) {
        for (int i = 0; i < count; ++i, s += Width<S>, d += Width<D>) {
            const int32_t v = ReadInt<S>(s);
            if constexpr (Width<D> < Width<S>)
                WriteInt<D>(d, v >> (8 * (Width<S> - Width<D>)));
            else
                WriteInt<D>(d, int32_t(uint32_t(v) << (8 * (Width<D> - Width<S>))));
        }
    } else if constexpr (!IsFloat<S>) {
        for (int i = 0; i < count; ++i, s += Width<S>, d += 4)
            WriteFloat<D>(d, IntToFloat<S>(ReadInt<S>(s)));
    } else {
        for (int i = 0; i < count; ++i, s += 4, d += Width<D>)
            WriteInt<D>(d, FloatToInt<D>(ReadFloat<S>(s)));
    }
}

} // namespace audio_detail
