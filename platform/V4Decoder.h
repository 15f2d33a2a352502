#pragma once
// The H.264 decoder calls of our codec kit, over libavcodec's h264 decoder,
// and the kit's Annex B NAL extractor, which is our own.
//
// The extractor cuts an H.264 byte stream, fed in chunks of any size, into
// NAL units (start codes and trailing zero bytes removed); every unit keeps
// the time stamp of the chunk its first byte came in. The decoder takes the
// units one by one, gathers them into access units (a new one starts at an
// access unit delimiter, SPS, PPS, SEI or the first slice of a picture once
// a slice has been seen) and decodes each access unit when the next one
// starts or when it is told the access unit has ended. Decoded pictures wait
// in the decoder, in display order, until v4d_get_frame takes them.
//
// Ownership: a unit from v4d_nal_extractor_get_nalu lives in its extractor
// and stays valid until the next feed (v4_free_media_sample is a no-op for
// it); v4d_set_nal_unit copies what it takes. A picture from v4d_get_frame
// stays valid until the next v4d_get_frame, v4d_set_nal_unit or
// v4d_set_end_of_access_unit. All calls on one handle come from one thread.

#include "platform/V4Encoder.h"

#include <cstdint>

extern "C" {

typedef struct v4d_decoder v4d_decoder;             // opaque
typedef struct v4d_nal_extractor v4d_nal_extractor; // opaque

enum {
    V4D_ERR_NO_START_CODE = -20, // bytes before the first start code were dropped
    V4D_ERR_TOO_LARGE = -21,     // a unit grew past the extractor's limit and was dropped
    V4D_ERR_DECODER = -22,       // libavcodec refused to open or decode
    V4D_ERR_REFUSED = -23,       // an empty or malformed NAL unit
    V4D_ERR_NO_FRAME = -24,      // no picture ready
};

// Feed flag: the chunk ends on a unit boundary, so its last unit is whole.
enum { V4D_FEED_UNIT_END = 1 };

typedef struct v4d_settings_t {
    int32_t threads;   // decoding threads; 1 keeps one picture per access unit
    int32_t low_delay; // nonzero: output pictures without reorder delay when the stream allows
    int32_t reserved[6];
} v4d_settings_t;

// A decoded picture. Strides count samples, not bytes.
typedef struct v4d_picture_t {
    const uint8_t *planes[3]; // Y, U, V
    int32_t luma_stride;
    int32_t chroma_stride;
    int32_t bytes_per_sample; // 1 for 8 bits, 2 for 9 to 16
    int64_t timestamp;        // as it came in with the picture's first unit
} v4d_picture_t;

typedef struct v4d_frame_info_t {
    int32_t width, height;
    int32_t luma_offset;   // samples from planes[0] to the first shown luma sample
    int32_t chroma_offset; // the same for planes[1] and planes[2]
    int32_t chroma_format; // 0 none, 1 4:2:0, 2 4:2:2, 3 4:4:4
} v4d_frame_info_t;

// preset 1: one thread, low delay. 0, or V4E_ERR_BAD_ARGUMENT.
int v4d_default_settings(v4d_settings_t *settings, int preset);
int v4d_open(v4d_decoder **handle, const v4d_settings_t *settings);
// Hands one unit to the decoder; 0 when taken, otherwise the caller frees it.
// A null unit ends the stream: the pending access unit is decoded and every
// picture the decoder still holds is made ready; decoding then resumes at
// the next key picture.
int v4d_set_nal_unit(v4d_decoder *handle, v4_media_sample_t *unit);
// Decodes the access unit gathered so far.
int v4d_set_end_of_access_unit(v4d_decoder *handle);
// 0 with the next ready picture, V4D_ERR_NO_FRAME when none is ready.
int v4d_get_frame(v4d_decoder *handle, v4d_picture_t **picture, v4d_frame_info_t *info);
int v4d_close(v4d_decoder *handle);

// An extractor whose buffer starts at initialBytes; annexB must be 1 (byte
// streams with start codes). Null on failure.
v4d_nal_extractor *v4d_nal_extractor_create_ex(int initialBytes, int annexB);
// Appends a chunk with its time stamp. 0, or an error code after which the
// extractor still holds every whole unit found (bytes without a start code
// before them are dropped).
int v4d_nal_extractor_feed_data(v4d_nal_extractor *extractor, const uint8_t *data, int size, int flags,
                                int64_t timestamp);
// The next whole unit, or null when the data fed so far is used up.
v4_media_sample_t *v4d_nal_extractor_get_nalu(v4d_nal_extractor *extractor);
void v4d_nal_extractor_close(v4d_nal_extractor *extractor);

} // extern "C"
