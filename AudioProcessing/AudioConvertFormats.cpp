/*
 * Exported C converters for every ordered pair of the ten sample formats. Each one hands its
 * buffers to ConvertCell, instantiated with the source format number first and the destination
 * second, so all per-sample work lives in that template and the function name only picks the pair.
 * The numbers follow the token order of AudioConvertFormats.h, the same order as the converters
 * layout, source * 10 + destination. AudioConvert_Null is the do-nothing filler, and the Best form
 * chooses between the SSE2 and scalar float-to-16-bit converters at call time. The wrappers hold
 * no state of their own.
 */
#include "AudioProcessing/AudioConvertFormats.h"

#include "AudioProcessing/AudioSamples.h"
#include "ImageProcessing/CpuFeatures.h"

using audio_detail::ConvertCell;

extern "C" {

// Ignores all three arguments, so a slot holding it turns a conversion into a no-op that leaves
// the destination as it was.
void AudioConvert_Null(const void *, void *, int) {}

// SSE2Support() is asked on each call rather than cached; both branches take the same arguments
// and count.
void AudioConvert_FloatLe_SignShortIntLe_Best(const void *source, void *destination, int count)
{
    if (SSE2Support())
        AudioConvert_FloatLe_SignShortIntLeSse2(source, destination, count);
    else
        AudioConvert_FloatLe_SignShortIntLe(source, destination, count);
}

// Source 0, so AudioConvert_UnsignByte_SignShortIntLe is cell <0, 2>, which the converters layout
// numbers 2.
void AudioConvert_UnsignByte_UnsignByte(const void *s, void *d, int n) { ConvertCell<0, 0>(s, d, n); }
void AudioConvert_UnsignByte_SignByte(const void *s, void *d, int n) { ConvertCell<0, 1>(s, d, n); }
void AudioConvert_UnsignByte_SignShortIntLe(const void *s, void *d, int n) { ConvertCell<0, 2>(s, d, n); }
void AudioConvert_UnsignByte_SignShortIntBe(const void *s, void *d, int n) { ConvertCell<0, 3>(s, d, n); }
void AudioConvert_UnsignByte_SignInt24Le(const void *s, void *d, int n) { ConvertCell<0, 4>(s, d, n); }
void AudioConvert_UnsignByte_SignInt24Be(const void *s, void *d, int n) { ConvertCell<0, 5>(s, d, n); }
void AudioConvert_UnsignByte_SignInt32Le(const void *s, void *d, int n) { ConvertCell<0, 6>(s, d, n); }
void AudioConvert_UnsignByte_SignInt32Be(const void *s, void *d, int n) { ConvertCell<0, 7>(s, d, n); }
void AudioConvert_UnsignByte_FloatLe(const void *s, void *d, int n) { ConvertCell<0, 8>(s, d, n); }
void AudioConvert_UnsignByte_FloatBe(const void *s, void *d, int n) { ConvertCell<0, 9>(s, d, n); }
// Source 1, slots 10 to 19. Under the integer widening rule zero bytes are appended, so SignByte
// 0x12 becomes 0x1200 (4608) in 16 bits and 0x12000000 in 32.
void AudioConvert_SignByte_UnsignByte(const void *s, void *d, int n) { ConvertCell<1, 0>(s, d, n); }
void AudioConvert_SignByte_SignByte(const void *s, void *d, int n) { ConvertCell<1, 1>(s, d, n); }
void AudioConvert_SignByte_SignShortIntLe(const void *s, void *d, int n) { ConvertCell<1, 2>(s, d, n); }
void AudioConvert_SignByte_SignShortIntBe(const void *s, void *d, int n) { ConvertCell<1, 3>(s, d, n); }
void AudioConvert_SignByte_SignInt24Le(const void *s, void *d, int n) { ConvertCell<1, 4>(s, d, n); }
void AudioConvert_SignByte_SignInt24Be(const void *s, void *d, int n) { ConvertCell<1, 5>(s, d, n); }
void AudioConvert_SignByte_SignInt32Le(const void *s, void *d, int n) { ConvertCell<1, 6>(s, d, n); }
void AudioConvert_SignByte_SignInt32Be(const void *s, void *d, int n) { ConvertCell<1, 7>(s, d, n); }
// The scale is 1/128, so -64 gives -0.5.
void AudioConvert_SignByte_FloatLe(const void *s, void *d, int n) { ConvertCell<1, 8>(s, d, n); }
void AudioConvert_SignByte_FloatBe(const void *s, void *d, int n) { ConvertCell<1, 9>(s, d, n); }
// Source 2, slots 20 to 29. Narrowing keeps the high byte by arithmetic shift: 0x1234 gives
// SignByte 0x12, and -1 (0xFFFF) stays -1.
void AudioConvert_SignShortIntLe_UnsignByte(const void *s, void *d, int n) { ConvertCell<2, 0>(s, d, n); }
void AudioConvert_SignShortIntLe_SignByte(const void *s, void *d, int n) { ConvertCell<2, 1>(s, d, n); }
void AudioConvert_SignShortIntLe_SignShortIntLe(const void *s, void *d, int n) { ConvertCell<2, 2>(s, d, n); }
// Same width, other byte order: the bytes are reversed, so 0x1234 stored as 34 12 comes out as 12
// 34.
void AudioConvert_SignShortIntLe_SignShortIntBe(const void *s, void *d, int n) { ConvertCell<2, 3>(s, d, n); }
void AudioConvert_SignShortIntLe_SignInt24Le(const void *s, void *d, int n) { ConvertCell<2, 4>(s, d, n); }
void AudioConvert_SignShortIntLe_SignInt24Be(const void *s, void *d, int n) { ConvertCell<2, 5>(s, d, n); }
void AudioConvert_SignShortIntLe_SignInt32Le(const void *s, void *d, int n) { ConvertCell<2, 6>(s, d, n); }
void AudioConvert_SignShortIntLe_SignInt32Be(const void *s, void *d, int n) { ConvertCell<2, 7>(s, d, n); }
// 16384 / 32768 gives 0.5.
void AudioConvert_SignShortIntLe_FloatLe(const void *s, void *d, int n) { ConvertCell<2, 8>(s, d, n); }
void AudioConvert_SignShortIntLe_FloatBe(const void *s, void *d, int n) { ConvertCell<2, 9>(s, d, n); }
// Source 3, slots 30 to 39: the integer and float rules of format 2 apply to the big-endian value.
void AudioConvert_SignShortIntBe_UnsignByte(const void *s, void *d, int n) { ConvertCell<3, 0>(s, d, n); }
void AudioConvert_SignShortIntBe_SignByte(const void *s, void *d, int n) { ConvertCell<3, 1>(s, d, n); }
void AudioConvert_SignShortIntBe_SignShortIntLe(const void *s, void *d, int n) { ConvertCell<3, 2>(s, d, n); }
void AudioConvert_SignShortIntBe_SignShortIntBe(const void *s, void *d, int n) { ConvertCell<3, 3>(s, d, n); }
void AudioConvert_SignShortIntBe_SignInt24Le(const void *s, void *d, int n) { ConvertCell<3, 4>(s, d, n); }
void AudioConvert_SignShortIntBe_SignInt24Be(const void *s, void *d, int n) { ConvertCell<3, 5>(s, d, n); }
void AudioConvert_SignShortIntBe_SignInt32Le(const void *s, void *d, int n) { ConvertCell<3, 6>(s, d, n); }
void AudioConvert_SignShortIntBe_SignInt32Be(const void *s, void *d, int n) { ConvertCell<3, 7>(s, d, n); }
void AudioConvert_SignShortIntBe_FloatLe(const void *s, void *d, int n) { ConvertCell<3, 8>(s, d, n); }
void AudioConvert_SignShortIntBe_FloatBe(const void *s, void *d, int n) { ConvertCell<3, 9>(s, d, n); }
// Source 4, slots 40 to 49. Samples are three bytes with no fill byte, so a count of n reads 3n
// bytes.
void AudioConvert_SignInt24Le_UnsignByte(const void *s, void *d, int n) { ConvertCell<4, 0>(s, d, n); }
void AudioConvert_SignInt24Le_SignByte(const void *s, void *d, int n) { ConvertCell<4, 1>(s, d, n); }
// No rounding when narrowing: 0x1234FF becomes 0x1234, not 0x1235.
void AudioConvert_SignInt24Le_SignShortIntLe(const void *s, void *d, int n) { ConvertCell<4, 2>(s, d, n); }
void AudioConvert_SignInt24Le_SignShortIntBe(const void *s, void *d, int n) { ConvertCell<4, 3>(s, d, n); }
void AudioConvert_SignInt24Le_SignInt24Le(const void *s, void *d, int n) { ConvertCell<4, 4>(s, d, n); }
void AudioConvert_SignInt24Le_SignInt24Be(const void *s, void *d, int n) { ConvertCell<4, 5>(s, d, n); }
void AudioConvert_SignInt24Le_SignInt32Le(const void *s, void *d, int n) { ConvertCell<4, 6>(s, d, n); }
void AudioConvert_SignInt24Le_SignInt32Be(const void *s, void *d, int n) { ConvertCell<4, 7>(s, d, n); }
// Full scale is 8388608, so -8388608 gives -1.0.
void AudioConvert_SignInt24Le_FloatLe(const void *s, void *d, int n) { ConvertCell<4, 8>(s, d, n); }
void AudioConvert_SignInt24Le_FloatBe(const void *s, void *d, int n) { ConvertCell<4, 9>(s, d, n); }
// Source 5, slots 50 to 59, the big-endian twin of format 4.
void AudioConvert_SignInt24Be_UnsignByte(const void *s, void *d, int n) { ConvertCell<5, 0>(s, d, n); }
void AudioConvert_SignInt24Be_SignByte(const void *s, void *d, int n) { ConvertCell<5, 1>(s, d, n); }
void AudioConvert_SignInt24Be_SignShortIntLe(const void *s, void *d, int n) { ConvertCell<5, 2>(s, d, n); }
void AudioConvert_SignInt24Be_SignShortIntBe(const void *s, void *d, int n) { ConvertCell<5, 3>(s, d, n); }
void AudioConvert_SignInt24Be_SignInt24Le(const void *s, void *d, int n) { ConvertCell<5, 4>(s, d, n); }
void AudioConvert_SignInt24Be_SignInt24Be(const void *s, void *d, int n) { ConvertCell<5, 5>(s, d, n); }
void AudioConvert_SignInt24Be_SignInt32Le(const void *s, void *d, int n) { ConvertCell<5, 6>(s, d, n); }
void AudioConvert_SignInt24Be_SignInt32Be(const void *s, void *d, int n) { ConvertCell<5, 7>(s, d, n); }
void AudioConvert_SignInt24Be_FloatLe(const void *s, void *d, int n) { ConvertCell<5, 8>(s, d, n); }
void AudioConvert_SignInt24Be_FloatBe(const void *s, void *d, int n) { ConvertCell<5, 9>(s, d, n); }
// Source 6, slots 60 to 69. 0x12345678 narrows to 0x1234 in 16 bits and to 0x123456 in 24.
void AudioConvert_SignInt32Le_UnsignByte(const void *s, void *d, int n) { ConvertCell<6, 0>(s, d, n); }
void AudioConvert_SignInt32Le_SignByte(const void *s, void *d, int n) { ConvertCell<6, 1>(s, d, n); }
void AudioConvert_SignInt32Le_SignShortIntLe(const void *s, void *d, int n) { ConvertCell<6, 2>(s, d, n); }
void AudioConvert_SignInt32Le_SignShortIntBe(const void *s, void *d, int n) { ConvertCell<6, 3>(s, d, n); }
void AudioConvert_SignInt32Le_SignInt24Le(const void *s, void *d, int n) { ConvertCell<6, 4>(s, d, n); }
void AudioConvert_SignInt32Le_SignInt24Be(const void *s, void *d, int n) { ConvertCell<6, 5>(s, d, n); }
void AudioConvert_SignInt32Le_SignInt32Le(const void *s, void *d, int n) { ConvertCell<6, 6>(s, d, n); }
void AudioConvert_SignInt32Le_SignInt32Be(const void *s, void *d, int n) { ConvertCell<6, 7>(s, d, n); }
// The value is taken to single precision before the 1/2147483648 scale, so large values lose their
// low bits to the 24-bit significand.
void AudioConvert_SignInt32Le_FloatLe(const void *s, void *d, int n) { ConvertCell<6, 8>(s, d, n); }
void AudioConvert_SignInt32Le_FloatBe(const void *s, void *d, int n) { ConvertCell<6, 9>(s, d, n); }
// Source 7, slots 70 to 79, the big-endian twin of format 6.
void AudioConvert_SignInt32Be_UnsignByte(const void *s, void *d, int n) { ConvertCell<7, 0>(s, d, n); }
void AudioConvert_SignInt32Be_SignByte(const void *s, void *d, int n) { ConvertCell<7, 1>(s, d, n); }
void AudioConvert_SignInt32Be_SignShortIntLe(const void *s, void *d, int n) { ConvertCell<7, 2>(s, d, n); }
void AudioConvert_SignInt32Be_SignShortIntBe(const void *s, void *d, int n) { ConvertCell<7, 3>(s, d, n); }
void AudioConvert_SignInt32Be_SignInt24Le(const void *s, void *d, int n) { ConvertCell<7, 4>(s, d, n); }
void AudioConvert_SignInt32Be_SignInt24Be(const void *s, void *d, int n) { ConvertCell<7, 5>(s, d, n); }
void AudioConvert_SignInt32Be_SignInt32Le(const void *s, void *d, int n) { ConvertCell<7, 6>(s, d, n); }
void AudioConvert_SignInt32Be_SignInt32Be(const void *s, void *d, int n) { ConvertCell<7, 7>(s, d, n); }
void AudioConvert_SignInt32Be_FloatLe(const void *s, void *d, int n) { ConvertCell<7, 8>(s, d, n); }
void AudioConvert_SignInt32Be_FloatBe(const void *s, void *d, int n) { ConvertCell<7, 9>(s, d, n); }
// Source 8, slots 80 to 89. For unsigned bytes, f x 128 + 128 is clamped to 0..255, so 0.5 gives
// 192, 1.0 gives 255 and -1.5 gives 0.
void AudioConvert_FloatLe_UnsignByte(const void *s, void *d, int n) { ConvertCell<8, 0>(s, d, n); }
void AudioConvert_FloatLe_SignByte(const void *s, void *d, int n) { ConvertCell<8, 1>(s, d, n); }
// f x 32768 is truncated and limited to -32768..32767, so 0.5 gives 16384, 1.0 gives 32767 and
// -0.00002 gives 0.
void AudioConvert_FloatLe_SignShortIntLe(const void *s, void *d, int n) { ConvertCell<8, 2>(s, d, n); }
void AudioConvert_FloatLe_SignShortIntBe(const void *s, void *d, int n) { ConvertCell<8, 3>(s, d, n); }
void AudioConvert_FloatLe_SignInt24Le(const void *s, void *d, int n) { ConvertCell<8, 4>(s, d, n); }
void AudioConvert_FloatLe_SignInt24Be(const void *s, void *d, int n) { ConvertCell<8, 5>(s, d, n); }
void AudioConvert_FloatLe_SignInt32Le(const void *s, void *d, int n) { ConvertCell<8, 6>(s, d, n); }
void AudioConvert_FloatLe_SignInt32Be(const void *s, void *d, int n) { ConvertCell<8, 7>(s, d, n); }
// Float-to-float cells move bits without reading them, so NaN payloads and signed zeros pass
// through unchanged.
void AudioConvert_FloatLe_FloatLe(const void *s, void *d, int n) { ConvertCell<8, 8>(s, d, n); }
void AudioConvert_FloatLe_FloatBe(const void *s, void *d, int n) { ConvertCell<8, 9>(s, d, n); }
// Source 9, slots 90 to 99: the float rules of format 8 apply to the big-endian value.
void AudioConvert_FloatBe_UnsignByte(const void *s, void *d, int n) { ConvertCell<9, 0>(s, d, n); }
void AudioConvert_FloatBe_SignByte(const void *s, void *d, int n) { ConvertCell<9, 1>(s, d, n); }
void AudioConvert_FloatBe_SignShortIntLe(const void *s, void *d, int n) { ConvertCell<9, 2>(s, d, n); }
void AudioConvert_FloatBe_SignShortIntBe(const void *s, void *d, int n) { ConvertCell<9, 3>(s, d, n); }
void AudioConvert_FloatBe_SignInt24Le(const void *s, void *d, int n) { ConvertCell<9, 4>(s, d, n); }
void AudioConvert_FloatBe_SignInt24Be(const void *s, void *d, int n) { ConvertCell<9, 5>(s, d, n); }
void AudioConvert_FloatBe_SignInt32Le(const void *s, void *d, int n) { ConvertCell<9, 6>(s, d, n); }
void AudioConvert_FloatBe_SignInt32Be(const void *s, void *d, int n) { ConvertCell<9, 7>(s, d, n); }
void AudioConvert_FloatBe_FloatLe(const void *s, void *d, int n) { ConvertCell<9, 8>(s, d, n); }
// The last cell, slot 99: equal formats, so the bits are copied as they are.
void AudioConvert_FloatBe_FloatBe(const void *s, void *d, int n) { ConvertCell<9, 9>(s, d, n); }

}
