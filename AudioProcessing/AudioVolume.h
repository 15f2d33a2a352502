#pragma once
// Volume functions of the audio conversion library.
//
// Every sample times a gain (single precision, 0 or more; 1.0 is
// unity), in four families named AudioConvert_<family>_<format token>:
//   Volume(source, count, destination, gain) and VolumeSame(buffer, count,
//   gain) in floating point: the product truncated toward zero, clamped to
//   the format's range above unity (24-bit and 32-bit big-endian in double
//   precision; 32-bit little-endian in single precision up to unity, a
//   product of 2^31 or more giving 2147483647; floats unclamped);
//   VolumeFast and VolumeSameFast in fixed point: up to unity
//   (s x trunc(g x 65536)) >> 16, which floors; above unity 8-bit samples use
//   (s x trunc(g x 1024)) >> 10 (multiplier 8388608 above a gain of 8192) and
//   16-bit ones (s x trunc(g x 256)) >> 8 (32768 above 128), clamped.
// The gain is compared with 1.0 once per call; exactly 1.0 counts as "up to".
// The SSE2 fixed-point forms use a 14-bit multiplier up to unity
// ((s x trunc(g x 16384)) >> 14, the _dec_ forms, up to 2 away from the
// 16-bit rule) and the floating-point SSE2 form above it.
//
// count is samples (frames x channels); 0 or less writes nothing. No
// allocation, locks or logging; callable from any thread.

#ifdef __cplusplus
extern "C" {
#endif

void AudioConvert_Volume_UnsignByte(const void *source, int count, void *destination, float gain);
void AudioConvert_Volume_SignByte(const void *source, int count, void *destination, float gain);
void AudioConvert_Volume_SignShortIntLe(const void *source, int count, void *destination, float gain);
void AudioConvert_Volume_SignShortIntBe(const void *source, int count, void *destination, float gain);
void AudioConvert_Volume_SignInt24Le(const void *source, int count, void *destination, float gain);
void AudioConvert_Volume_SignInt24Be(const void *source, int count, void *destination, float gain);
void AudioConvert_Volume_SignInt32Le(const void *source, int count, void *destination, float gain);
void AudioConvert_Volume_SignInt32Be(const void *source, int count, void *destination, float gain);
void AudioConvert_Volume_FloatLe(const void *source, int count, void *destination, float gain);
void AudioConvert_Volume_FloatBe(const void *source, int count, void *destination, float gain);

void AudioConvert_VolumeSame_UnsignByte(void *buffer, int count, float gain);
void AudioConvert_VolumeSame_SignByte(void *buffer, int count, float gain);
void AudioConvert_VolumeSame_SignShortIntLe(void *buffer, int count, float gain);
void AudioConvert_VolumeSame_SignShortIntBe(void *buffer, int count, float gain);
void AudioConvert_VolumeSame_SignInt24Le(void *buffer, int count, float gain);
void AudioConvert_VolumeSame_SignInt24Be(void *buffer, int count, float gain);
void AudioConvert_VolumeSame_SignInt32Le(void *buffer, int count, float gain);
void AudioConvert_VolumeSame_SignInt32Be(void *buffer, int count, float gain);
void AudioConvert_VolumeSame_FloatLe(void *buffer, int count, float gain);
void AudioConvert_VolumeSame_FloatBe(void *buffer, int count, float gain);

void AudioConvert_VolumeFast_UnsignByte(const void *source, int count, void *destination, float gain);
void AudioConvert_VolumeFast_SignByte(const void *source, int count, void *destination, float gain);
void AudioConvert_VolumeFast_SignShortIntLe(const void *source, int count, void *destination, float gain);
void AudioConvert_VolumeFast_SignShortIntBe(const void *source, int count, void *destination, float gain);

void AudioConvert_VolumeSameFast_UnsignByte(void *buffer, int count, float gain);
void AudioConvert_VolumeSameFast_SignByte(void *buffer, int count, float gain);
void AudioConvert_VolumeSameFast_SignShortIntLe(void *buffer, int count, float gain);

// SSE2 forms.
void AudioConvert_Volume_SignShortIntLeSse2(const void *source, int count, void *destination, float gain);
void AudioConvert_Volume_FloatLeSse2(const void *source, int count, void *destination, float gain);
void AudioConvert_VolumeSame_SignShortIntLeSse2(void *buffer, int count, float gain);
void AudioConvert_VolumeSame_FloatLeSse2(void *buffer, int count, float gain);
void AudioConvert_VolumeFast_SignShortIntLeSse2(const void *source, int count, void *destination, float gain);
void AudioConvert_VolumeSameFast_SignShortIntLeSse2(void *buffer, int count, float gain);
void AudioConvert_VolumeFast_SignShortIntLe_dec_Sse2(const void *source, int count, void *destination, float gain);
void AudioConvert_VolumeSameFast_SignShortIntLe_dec_Sse2(void *buffer, int count, float gain);

#ifdef __cplusplus
}
#endif
