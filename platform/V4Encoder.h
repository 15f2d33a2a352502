#pragma once
// The H.264 encoder calls of our codec kit, over libx264.
//
// One handle encodes 8-bit 4:2:0 pictures into one stream, or into up to
// seven independent streams of their own sizes (multi-stream mode: stream 0
// at frame_width x frame_height, stream i at svc.layer[i-1]'s size), each
// picture scaled to each stream. Encoding happens inside v4e_set_vp_frame;
// the NAL units it produces wait in the handle until v4e_get_nal takes them,
// in order: stream 0's units of a picture, then stream 1's, and so on.
//
// A submitted picture is handed back through the release callback after a
// later submission or at the flush; the callback runs on the caller's thread
// but never inside another call that holds the handle's own state. All calls
// on one handle come from one thread.

#include "platform/V4eSettings.h"

#include <cstdint>

extern "C" {

typedef struct v4e_encoder v4e_encoder; // opaque

// Called with the user pointer and the released raw frame; returns 0.
typedef int (*v4_release_callback_t)(void *user, void *frame);
typedef struct v4_release_record_t {
    void *user;
    v4_release_callback_t release;
} v4_release_record_t;

// A picture handed to the kit. planes/strides describe the picture as it is
// in memory (stride[0] x rows luma); width/height are the encoder's input
// size, to which a picture of another size is scaled.
typedef struct vp_raw_frame_t {
    int64_t timestamp;            // 100 ns units
    const uint8_t *key_request;   // non-null: this picture becomes an IDR
    int32_t width, height;        // encoder input size
    int32_t format[4];            // 0, 2, 8, 8: planar 4:2:0, 8 bits
    const uint8_t *planes[3];     // Y, U, V
    int32_t strides[3];
    int32_t rows;                 // luma rows of the picture in memory
    uint32_t frame_id;
} vp_raw_frame_t;

// One NAL unit, without start code or length prefix.
typedef struct v4_media_sample_t {
    int64_t timestamp;  // of the picture the unit belongs to, 100 ns
    const uint8_t *data;
    int32_t size;
    int32_t end_of_picture; // positive on the last unit of a coded picture
    int32_t frame_type;     // 1 for a key picture
    int32_t stream;         // 0 .. streams - 1
} v4_media_sample_t;

enum {
    V4E_ERR_UNSUPPORTED_INPUT = -10,   // not 8-bit 4:2:0
    V4E_ERR_UNSUPPORTED_PROFILE = -11, // not baseline, main or high
    V4E_ERR_BAD_SIZE = -12,            // a stream size that is not even or is empty
    V4E_ERR_NOT_READY = -13,           // no unit waiting
    V4E_ERR_BAD_PICTURE = -14,         // planes missing or smaller than described
};

// The kit's build number and the libx264 build it runs on.
void v4_get_version(int *build, int *x264Build);

// Opens an encoder for the record. 0 and a handle, or an error code.
int v4e_open_ex(v4e_encoder **handle, const v4e_settings_t *settings, const v4_release_record_t *release,
                void *reserved);
// Encodes one picture into every stream. wait is accepted for compatibility:
// encoding is synchronous, so the kit always has room.
int v4e_set_vp_frame(v4e_encoder *handle, const vp_raw_frame_t *frame, int wait);
// The next waiting unit, or V4E_ERR_NOT_READY; never waits. The sample stays
// valid until it is freed, and must be freed before the next v4e_set_vp_frame.
int v4e_get_nal(v4e_encoder *handle, v4_media_sample_t **sample);
void v4_free_media_sample(v4_media_sample_t *sample);
// Encodes everything the encoders still hold and releases every picture; the
// units wait for v4e_get_nal.
int v4e_set_flush(v4e_encoder *handle);
// Releases pictures still held and frees the handle.
int v4e_close(v4e_encoder *handle);

const char *v4_error_text(int code);

} // extern "C"
