#pragma once
// Encoded media for the recorder's tests and benchmark: the H.264 and AAC
// units of an FLV file made by ffmpeg (MakeH264AacFlv), in file order, and
// the packets the encoders would send for them.

#include "Control/AudioFrame.h"
#include "Control/VideoFrame.h"
#include "support/RtmpTestPeers.h"

#include <cstring>
#include <vector>

struct MediaUnit {
    bool video = false;
    bool key = false;
    double timeMs = 0;
    int64_t samplePosition = 0; // audio: 1024 samples per AAC frame
    std::vector<unsigned char> bytes; // video: length-prefixed NAL units
};

// The units of flv and its AVC decoder configuration record; false when the
// file holds no video.
inline bool ReadMediaUnits(const QString &flv, std::vector<MediaUnit> &units, std::vector<unsigned char> &avcc)
{
    int64_t position = 0;
    for (const FlvTag &t : ReadFlvTags(flv)) {
        MediaUnit u;
        if (t.type == 9 && t.body.size() > 5) {
            if (t.body[1] == 0) {
                avcc.assign(t.body.begin() + 5, t.body.end());
                continue;
            }
            u.video = true;
            u.key = (t.body[0] >> 4) == 1;
            u.bytes.assign(t.body.begin() + 5, t.body.end());
        } else if (t.type == 8 && t.body.size() > 2 && t.body[1] == 1) {
            u.samplePosition = position;
            position += 1024;
            u.bytes.assign(t.body.begin() + 2, t.body.end());
        } else {
            continue;
        }
        u.timeMs = t.timestamp;
        units.push_back(std::move(u));
    }
    return !avcc.empty() && !units.empty();
}

// The packet an encoder sends for u (44.1 kHz stereo AAC); the classes may
// be counting ones (Live<VideoFrame>).
template <class Video = VideoFrame, class Audio = AudioFrame>
Packet *NewMediaPacket(const MediaUnit &u, unsigned frameNumber)
{
    Packet *p;
    if (u.video) {
        auto *v = new Video(unsigned(u.bytes.size()), frameNumber, true);
        v->m_format = VideoFrame::H264VSOFTS;
        v->m_key_frame = u.key;
        p = v;
    } else {
        auto *a = new Audio(unsigned(u.bytes.size()), frameNumber, true);
        a->m_encoding = AudioFrame::ENC_AAC;
        a->m_sample_rate = 44100;
        a->m_channels = 2;
        a->m_sample_position = u.samplePosition;
        p = a;
    }
    std::memcpy(p->GetData(), u.bytes.data(), u.bytes.size());
    p->SetCreationTime(u.timeMs);
    return p;
}
