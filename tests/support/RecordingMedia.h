#pragma once
// Encoded media for the recorder's tests and benchmark: the H.264 and AAC
// units of an FLV file made by ffmpeg (MakeH264AacFlv), in file order, and
// the packets the encoders would send for them.

#include "Control/AudioFrame.h"
#include "Control/VideoFrame.h"
#include "support/RtmpTestPeers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

#include <cstring>
#include <map>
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

// Everything under root as it lies on the disk, links not followed: each
// name with its kind, owner and size (a folder's size changes with what is
// put in it, so it counts as 0), and a link's target or a file's hash (of
// its first 64 MiB: the rest of a large sparse file is its size).
inline std::map<QString, QString> FolderSnapshot(const QString &root)
{
    std::map<QString, QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        struct stat st {};
        if (lstat(QFile::encodeName(p).constData(), &st) != 0)
            continue;
        QString v = QStringLiteral("mode %1 uid %2 size %3 ")
                        .arg(st.st_mode, 0, 8)
                        .arg(st.st_uid)
                        .arg(S_ISDIR(st.st_mode) ? 0 : st.st_size);
        if (S_ISLNK(st.st_mode)) {
            v += QFile::symLinkTarget(p);
        } else if (S_ISREG(st.st_mode)) {
            QFile f(p);
            QCryptographicHash h(QCryptographicHash::Sha256);
            if (f.open(QIODevice::ReadOnly))
                for (int i = 0; i < 64 && !f.atEnd(); ++i)
                    h.addData(f.read(1 << 20));
            v += QString::fromLatin1(h.result().toHex());
        }
        out[QDir(root).relativeFilePath(p)] = v;
    }
    return out;
}
