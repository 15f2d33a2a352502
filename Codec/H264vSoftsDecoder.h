#pragma once
// H264vSoftsDecoder: turns the H.264 recorder input's byte-stream chunks
// back into 8-bit 4:2:0 pictures over the codec kit's decoder and hands
// each to the capture input's VideoCallbackReceive.
//
// Thread: the device callback thread that calls it, under the device's
// video lock; no thread or lock of its own. The picture buffer lives from
// call to call and grows only when a larger picture arrives, so decoding
// allocates nothing of ours per picture. Pictures of another chroma format
// or depth are skipped (logged once per run of them).

#include "platform/V4Decoder.h"

#include <cstddef>

class VideoCallbackReceive;

class H264vSoftsDecoder
{
public:
    H264vSoftsDecoder();
    virtual ~H264vSoftsDecoder();
    H264vSoftsDecoder(const H264vSoftsDecoder &) = delete;
    H264vSoftsDecoder &operator=(const H264vSoftsDecoder &) = delete;

    virtual bool Initialize();
    // Closes the kit decoder and extractor; the picture buffer stays.
    virtual void Destroy();

    // Decodes one chunk (size <= 0 only flushes) and delivers at most one
    // picture per unit it holds plus one after the last. timestamp counts
    // m_VideoTimescale ticks per second.
    void DecodeFrame(unsigned char *data, int size, long long timestamp, double systemTimeMs,
                     VideoCallbackReceive *receiver);

    // For tests: the picture buffer and its capacity.
    const unsigned char *PictureBuffer() const { return m_picture; }
    size_t PictureCapacity() const { return m_capacity; }

    int m_VideoTimescale = 0; // set by the owner before the first DecodeFrame

private:
    // Fetches until a usable picture or none; delivers it.
    void Fetch(double systemTimeMs, VideoCallbackReceive *receiver);

    v4d_decoder *m_decoder = nullptr;
    v4d_nal_extractor *m_extractor = nullptr;
    bool m_initialized = false;
    unsigned char *m_picture = nullptr; // owned
    size_t m_capacity = 0;
    bool m_skipping = false; // the last picture was skipped and logged
};
