#pragma once
// Sample-format converters of the audio conversion library: one function for
// every ordered pair of the ten PCM formats (SampleFormat 0 to 9), named
// AudioConvert_<from>_<to> by the format tokens below, and SSE2 forms of the
// seventeen pairs on the broadcast road (suffix Sse2).
//
// Tokens: 0 UnsignByte, 1 SignByte, 2 SignShortIntLe, 3 SignShortIntBe,
// 4 SignInt24Le, 5 SignInt24Be (three bytes, no fill), 6 SignInt32Le,
// 7 SignInt32Be, 8 FloatLe, 9 FloatBe.
//
// Rules (count is samples, frames x channels; 0 or less writes nothing;
// source and destination are separate buffers):
// - between integers: narrowing keeps the most significant bytes (arithmetic
//   shift, no rounding), widening appends zero bytes; equal widths in the
//   other byte order reverse the bytes;
// - integer to float: the signed value in single precision times 1 / full
//   scale (128, 32768, 8388608, 2147483648);
// - float to integer: f x full scale in single precision, clamped below at
//   -S, truncated, anything above S - 1 gives S - 1 (unsigned 8-bit:
//   f x 128 + 128 clamped to 0..255); to SignInt32Le in double precision with
//   2147483647 as the scale, to SignInt32Be in single precision with
//   2147483648;
// - float byte swaps and copies move bits without interpreting them.
// The SSE2 forms give the scalar form's bytes for every integer sample and
// every finite float of magnitude below 65536.
//
// No allocation, locks or logging; callable from any thread.

#ifdef __cplusplus
extern "C" {
#endif

// The shape of every converter and of the conversion table's entries.
typedef void (*AudioConvertFunc)(const void *source, void *destination, int count);

// Does nothing: the table's filler, so that no entry is ever empty.
void AudioConvert_Null(const void *source, void *destination, int count);

// The SSE2 form when the processor has SSE2 (asked on every call), else the
// scalar one.
void AudioConvert_FloatLe_SignShortIntLe_Best(const void *source, void *destination, int count);


// From UnsignByte (format 0).
void AudioConvert_UnsignByte_UnsignByte(const void *source, void *destination, int count);
void AudioConvert_UnsignByte_SignByte(const void *source, void *destination, int count);
void AudioConvert_UnsignByte_SignShortIntLe(const void *source, void *destination, int count);
void AudioConvert_UnsignByte_SignShortIntBe(const void *source, void *destination, int count);
void AudioConvert_UnsignByte_SignInt24Le(const void *source, void *destination, int count);
void AudioConvert_UnsignByte_SignInt24Be(const void *source, void *destination, int count);
void AudioConvert_UnsignByte_SignInt32Le(const void *source, void *destination, int count);
void AudioConvert_UnsignByte_SignInt32Be(const void *source, void *destination, int count);
void AudioConvert_UnsignByte_FloatLe(const void *source, void *destination, int count);
void AudioConvert_UnsignByte_FloatBe(const void *source, void *destination, int count);

// From SignByte (format 1).
void AudioConvert_SignByte_UnsignByte(const void *source, void *destination, int count);
void AudioConvert_SignByte_SignByte(const void *source, void *destination, int count);
void AudioConvert_SignByte_SignShortIntLe(const void *source, void *destination, int count);
void AudioConvert_SignByte_SignShortIntBe(const void *source, void *destination, int count);
void AudioConvert_SignByte_SignInt24Le(const void *source, void *destination, int count);
void AudioConvert_SignByte_SignInt24Be(const void *source, void *destination, int count);
void AudioConvert_SignByte_SignInt32Le(const void *source, void *destination, int count);
void AudioConvert_SignByte_SignInt32Be(const void *source, void *destination, int count);
void AudioConvert_SignByte_FloatLe(const void *source, void *destination, int count);
void AudioConvert_SignByte_FloatBe(const void *source, void *destination, int count);

// From SignShortIntLe (format 2).
void AudioConvert_SignShortIntLe_UnsignByte(const void *source, void *destination, int count);
void AudioConvert_SignShortIntLe_SignByte(const void *source, void *destination, int count);
void AudioConvert_SignShortIntLe_SignShortIntLe(const void *source, void *destination, int count);
void AudioConvert_SignShortIntLe_SignShortIntBe(const void *source, void *destination, int count);
void AudioConvert_SignShortIntLe_SignInt24Le(const void *source, void *destination, int count);
void AudioConvert_SignShortIntLe_SignInt24Be(const void *source, void *destination, int count);
void AudioConvert_SignShortIntLe_SignInt32Le(const void *source, void *destination, int count);
void AudioConvert_SignShortIntLe_SignInt32Be(const void *source, void *destination, int count);
void AudioConvert_SignShortIntLe_FloatLe(const void *source, void *destination, int count);
void AudioConvert_SignShortIntLe_FloatBe(const void *source, void *destination, int count);

// From SignShortIntBe (format 3).
void AudioConvert_SignShortIntBe_UnsignByte(const void *source, void *destination, int count);
void AudioConvert_SignShortIntBe_SignByte(const void *source, void *destination, int count);
void AudioConvert_SignShortIntBe_SignShortIntLe(const void *source, void *destination, int count);
void AudioConvert_SignShortIntBe_SignShortIntBe(const void *source, void *destination, int count);
void AudioConvert_SignShortIntBe_SignInt24Le(const void *source, void *destination, int count);
void AudioConvert_SignShortIntBe_SignInt24Be(const void *source, void *destination, int count);
void AudioConvert_SignShortIntBe_SignInt32Le(const void *source, void *destination, int count);
void AudioConvert_SignShortIntBe_SignInt32Be(const void *source, void *destination, int count);
void AudioConvert_SignShortIntBe_FloatLe(const void *source, void *destination, int count);
void AudioConvert_SignShortIntBe_FloatBe(const void *source, void *destination, int count);

// From SignInt24Le (format 4).
void AudioConvert_SignInt24Le_UnsignByte(const void *source, void *destination, int count);
void AudioConvert_SignInt24Le_SignByte(const void *source, void *destination, int count);
void AudioConvert_SignInt24Le_SignShortIntLe(const void *source, void *destination, int count);
void AudioConvert_SignInt24Le_SignShortIntBe(const void *source, void *destination, int count);
void AudioConvert_SignInt24Le_SignInt24Le(const void *source, void *destination, int count);
void AudioConvert_SignInt24Le_SignInt24Be(const void *source, void *destination, int count);
void AudioConvert_SignInt24Le_SignInt32Le(const void *source, void *destination, int count);
void AudioConvert_SignInt24Le_SignInt32Be(const void *source, void *destination, int count);
void AudioConvert_SignInt24Le_FloatLe(const void *source, void *destination, int count);
void AudioConvert_SignInt24Le_FloatBe(const void *source, void *destination, int count);

// From SignInt24Be (format 5).
void AudioConvert_SignInt24Be_UnsignByte(const void *source, void *destination, int count);
void AudioConvert_SignInt24Be_SignByte(const void *source, void *destination, int count);
void AudioConvert_SignInt24Be_SignShortIntLe(const void *source, void *destination, int count);
void AudioConvert_SignInt24Be_SignShortIntBe(const void *source, void *destination, int count);
void AudioConvert_SignInt24Be_SignInt24Le(const void *source, void *destination, int count);
void AudioConvert_SignInt24Be_SignInt24Be(const void *source, void *destination, int count);
void AudioConvert_SignInt24Be_SignInt32Le(const void *source, void *destination, int count);
void AudioConvert_SignInt24Be_SignInt32Be(const void *source, void *destination, int count);
void AudioConvert_SignInt24Be_FloatLe(const void *source, void *destination, int count);
void AudioConvert_SignInt24Be_FloatBe(const void *source, void *destination, int count);

// From SignInt32Le (format 6).
void AudioConvert_SignInt32Le_UnsignByte(const void *source, void *destination, int count);
void AudioConvert_SignInt32Le_SignByte(const void *source, void *destination, int count);
void AudioConvert_SignInt32Le_SignShortIntLe(const void *source, void *destination, int count);
void AudioConvert_SignInt32Le_SignShortIntBe(const void *source, void *destination, int count);
void AudioConvert_SignInt32Le_SignInt24Le(const void *source, void *destination, int count);
void AudioConvert_SignInt32Le_SignInt24Be(const void *source, void *destination, int count);
void AudioConvert_SignInt32Le_SignInt32Le(const void *source, void *destination, int count);
void AudioConvert_SignInt32Le_SignInt32Be(const void *source, void *destination, int count);
void AudioConvert_SignInt32Le_FloatLe(const void *source, void *destination, int count);
void AudioConvert_SignInt32Le_FloatBe(const void *source, void *destination, int count);

// From SignInt32Be (format 7).
void AudioConvert_SignInt32Be_UnsignByte(const void *source, void *destination, int count);
void AudioConvert_SignInt32Be_SignByte(const void *source, void *destination, int count);
void AudioConvert_SignInt32Be_SignShortIntLe(const void *source, void *destination, int count);
void AudioConvert_SignInt32Be_SignShortIntBe(const void *source, void *destination, int count);
void AudioConvert_SignInt32Be_SignInt24Le(const void *source, void *destination, int count);
void AudioConvert_SignInt32Be_SignInt24Be(const void *source, void *destination, int count);
void AudioConvert_SignInt32Be_SignInt32Le(const void *source, void *destination, int count);
void AudioConvert_SignInt32Be_SignInt32Be(const void *source, void *destination, int count);
void AudioConvert_SignInt32Be_FloatLe(const void *source, void *destination, int count);
void AudioConvert_SignInt32Be_FloatBe(const void *source, void *destination, int count);

// From FloatLe (format 8).
void AudioConvert_FloatLe_UnsignByte(const void *source, void *destination, int count);
void AudioConvert_FloatLe_SignByte(const void *source, void *destination, int count);
void AudioConvert_FloatLe_SignShortIntLe(const void *source, void *destination, int count);
void AudioConvert_FloatLe_SignShortIntBe(const void *source, void *destination, int count);
void AudioConvert_FloatLe_SignInt24Le(const void *source, void *destination, int count);
void AudioConvert_FloatLe_SignInt24Be(const void *source, void *destination, int count);
void AudioConvert_FloatLe_SignInt32Le(const void *source, void *destination, int count);
void AudioConvert_FloatLe_SignInt32Be(const void *source, void *destination, int count);
void AudioConvert_FloatLe_FloatLe(const void *source, void *destination, int count);
void AudioConvert_FloatLe_FloatBe(const void *source, void *destination, int count);

// From FloatBe (format 9).
void AudioConvert_FloatBe_UnsignByte(const void *source, void *destination, int count);
void AudioConvert_FloatBe_SignByte(const void *source, void *destination, int count);
void AudioConvert_FloatBe_SignShortIntLe(const void *source, void *destination, int count);
void AudioConvert_FloatBe_SignShortIntBe(const void *source, void *destination, int count);
void AudioConvert_FloatBe_SignInt24Le(const void *source, void *destination, int count);
void AudioConvert_FloatBe_SignInt24Be(const void *source, void *destination, int count);
void AudioConvert_FloatBe_SignInt32Le(const void *source, void *destination, int count);
void AudioConvert_FloatBe_SignInt32Be(const void *source, void *destination, int count);
void AudioConvert_FloatBe_FloatLe(const void *source, void *destination, int count);
void AudioConvert_FloatBe_FloatBe(const void *source, void *destination, int count);

// SSE2 forms.
void AudioConvert_UnsignByte_SignShortIntLeSse2(const void *source, void *destination, int count);
void AudioConvert_SignByte_SignShortIntLeSse2(const void *source, void *destination, int count);
void AudioConvert_SignShortIntBe_SignShortIntLeSse2(const void *source, void *destination, int count);
void AudioConvert_SignInt32Le_SignShortIntLeSse2(const void *source, void *destination, int count);
void AudioConvert_SignInt32Be_SignShortIntLeSse2(const void *source, void *destination, int count);
void AudioConvert_FloatLe_SignShortIntLeSse2(const void *source, void *destination, int count);
void AudioConvert_FloatBe_SignShortIntLeSse2(const void *source, void *destination, int count);
void AudioConvert_UnsignByte_SignShortIntBeSse2(const void *source, void *destination, int count);
void AudioConvert_SignByte_SignShortIntBeSse2(const void *source, void *destination, int count);
void AudioConvert_FloatLe_SignShortIntBeSse2(const void *source, void *destination, int count);
void AudioConvert_FloatBe_SignShortIntBeSse2(const void *source, void *destination, int count);
void AudioConvert_SignByte_UnsignByteSse2(const void *source, void *destination, int count);
void AudioConvert_SignShortIntLe_UnsignByteSse2(const void *source, void *destination, int count);
void AudioConvert_FloatLe_UnsignByteSse2(const void *source, void *destination, int count);
void AudioConvert_FloatBe_UnsignByteSse2(const void *source, void *destination, int count);
void AudioConvert_FloatLe_SignByteSse2(const void *source, void *destination, int count);
void AudioConvert_FloatBe_SignByteSse2(const void *source, void *destination, int count);

#ifdef __cplusplus
}
#endif
