#pragma once
// The AAC encoder calls of our codec kit, over libavcodec's native encoder.
//
// 16-bit interleaved PCM goes in (vssaac_put_data), raw AAC-LC access units
// of 1024 sample frames come out (vssaac_encode_frame), one per call while
// enough samples are queued. The encoder primes itself: its first frame
// comes out one call late, and vssaac_drain hands out what it still holds.
// libavcodec's encoder aims at an average bitrate; a constant rate asked in
// the record is kept there but not enforced. HE-AAC and ADTS output are
// refused. All calls on one handle come from one thread.

#include <cstdint>

extern "C" {

typedef struct vssaac_encoder vssaac_encoder; // opaque

typedef struct vssaac_config_t {
    int input_format;  // 0 16-bit integer, 1 32-bit integer, 2 float
    int sample_rate;   // Hz
    int channels;      // 1 or 2
    int bitrate;       // bit/s
    int output_format; // 1 raw frames, otherwise ADTS
    int profile;       // 0 automatic, 2 AAC-LC, 5 HE-AAC, -5 HE-AAC v2
    int rate_control;  // 0 constant, otherwise variable
} vssaac_config_t;

enum {
    VSSAAC_OK = 0,
    VSSAAC_ERR_ARGUMENT = -1,
    VSSAAC_ERR_INPUT_FORMAT = -2, // only 16-bit integer input
    VSSAAC_ERR_OUTPUT_FORMAT = -3, // only raw frames
    VSSAAC_ERR_PROFILE = -4,       // only AAC-LC (or automatic)
    VSSAAC_ERR_FORMAT = -5,        // sample rate or channel count not supported
    VSSAAC_ERR_ENCODER = -6,       // libavcodec refused
};

// An encoder for the channel count and rate; null on failure.
vssaac_encoder *vssaac_new_encoder(int channels, int sampleRate);
int vssaac_get_config(vssaac_encoder *encoder, vssaac_config_t *config);
// Applies config (opening the codec); minOutputBytes receives the largest
// frame the encoder can produce. 0 or an error code.
int vssaac_set_config(vssaac_encoder *encoder, const vssaac_config_t *config, int *minOutputBytes);
// The AudioSpecificConfig of config: with out null, its length in bits;
// with out, its bytes are written (and the length in bits returned). 0 when
// the configuration cannot be described.
int vssaac_get_audio_config_bytes(const vssaac_config_t *config, unsigned char *out, int *reserved);
// Queues frames sample frames of 16-bit interleaved PCM; the two time stamp
// arguments are ignored (pass -1). 0 or an error code.
int vssaac_put_data(vssaac_encoder *encoder, const void *pcm, int frames, int64_t timestampLow,
                    int64_t timestampHigh);
// Writes the next raw AAC frame into out (outSize bytes) and its time stamp
// (100 ns, from the samples' count); returns its size, or 0 when none is
// ready (fewer than 1024 sample frames queued, or the encoder is priming).
int vssaac_encode_frame(vssaac_encoder *encoder, unsigned char *out, int outSize, int64_t *timestamp);
// After the last vssaac_encode_frame: the frames the encoder still holds,
// one per call, then 0. Queued samples short of a frame are dropped.
int vssaac_drain(vssaac_encoder *encoder, unsigned char *out, int outSize, int64_t *timestamp);
void vssaac_delete_encoder(vssaac_encoder *encoder);

} // extern "C"
