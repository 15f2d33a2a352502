#pragma once
// The AAC decoder calls of our codec kit, over libavcodec's AAC decoder.
//
// Input is ADTS-framed AAC: each call decodes the one frame at the start of
// the bytes given and writes its samples as 16-bit interleaved PCM. The
// caller's PCM buffer must hold VSSAAC_MAX_FRAME_SAMPLES samples; a frame
// that would need more is refused. All calls on one handle come from one
// thread.

#include <cstdint>

extern "C" {

typedef struct vssaac_decoder vssaac_decoder; // opaque

enum {
    VSSAAC_MAX_FRAME_SAMPLES = 8 * 2048, // eight channels of the longest frame
    VSSAAC_ERR_SYNC = -10,               // no ADTS header where a frame should start
    VSSAAC_ERR_DECODE = -11,             // libavcodec could not decode the frame
    VSSAAC_ERR_TOO_MANY_SAMPLES = -12,
};

typedef struct vssaac_frame_info_t {
    int sample_rate;
    int channels;
    int samples;         // over all channels: channels x 1024 for AAC-LC
    int bits_per_sample; // 16
} vssaac_frame_info_t;

// A decoder; null when libavcodec has none.
vssaac_decoder *vssaac_new_decoder(void);
// Decodes the ADTS frame at data into pcm. Returns the frame's length in
// bytes; 0 when fewer bytes than one whole frame are left; a negative code
// on error (the frame's samples are then not written).
int vssaac_decode_frame(vssaac_decoder *decoder, const unsigned char *data, int bytesLeft, int16_t *pcm);
// The last decoded frame's format; samples 0 when it decoded to nothing.
int vssaac_get_last_frame_info(vssaac_decoder *decoder, vssaac_frame_info_t *info);
void vssaac_delete_decoder(vssaac_decoder *decoder);

} // extern "C"
