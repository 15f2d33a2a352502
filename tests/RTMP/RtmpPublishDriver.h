#pragma once
// A test-only publisher over a transport: the simple RTMP handshake,
// connect, createStream, publish, then FLV tag bodies as audio and video
// messages. Just enough of a client to put the transports in front of a real
// server; the program's own connection class does this for real.

#include "RTMP/RtmpPacketObject.h"
#include "RTMP/RtmpProto.h"
#include "support/RtmpTestPeers.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

class RtmpPublishDriver
{
public:
    explicit RtmpPublishDriver(RtmpProto &proto) : m_proto(proto)
    {
        m_proto.ReceiveStream().SetCheckByteMax(128);
        m_proto.SendStream().SetCheckByteMax(128);
    }

    std::string error;

    bool Handshake()
    {
        m_proto.Clean(0);
        m_proto.Prepare();
        m_proto.WriteByte(3);
        unsigned char c1[1536] = {};
        for (int i = 8; i < 1536; ++i)
            c1[i] = static_cast<unsigned char>(i * 31);
        m_proto.WriteBuffer(c1, 1536);
        if (!m_proto.Complite() || !m_proto.Send(true))
            return Fail("C0C1 not sent");
        RtmpIoStream &in = m_proto.ReceiveStream();
        QElapsedTimer t;
        t.start();
        while (in.Used() < 1 + 1536 + 1536) {
            if (t.elapsed() > 15000 || !m_proto.Recieve())
                return Fail("no S0S1S2");
        }
        // C2 echoes S1, then Set Chunk Size 4096 and connect go together.
        unsigned char s1[1536];
        std::memcpy(s1, in.Buffer() + 1, 1536);
        in.SetPos(3073);
        in.clear_old_buf();
        m_proto.Clean(2);
        m_proto.WriteBuffer(s1, 1536);
        RtmpPacketObjectChunkSize chunk(4096);
        chunk.m_chunkStreamId = 2;
        chunk.m_typeId = 1;
        chunk.WriteFull(&m_proto.SendStream());
        m_proto.SendStream().SetCheckByteMax(4096);
        return true;
    }

    bool Connect(const std::string &tcUrl)
    {
        auto *o = new FlashFieldArrayNamedField;
        o->add_sting_field("app", "live");
        o->add_sting_field("type", "nonprivate");
        o->add_sting_field("flashVer", "FMLE/3.0 (compatible; Quillon)");
        o->add_sting_field("tcUrl", tcUrl);
        RtmpPacketObjectObjects cmd;
        cmd.m_chunkStreamId = 3;
        cmd.m_typeId = 20;
        cmd.m_values.m_values.push_back(new FlashFieldString("connect"));
        cmd.m_values.m_values.push_back(new FlashFieldNumber(1.0));
        cmd.m_values.m_values.push_back(o);
        // The handshake left C2 and Set Chunk Size in the send stream.
        if (cmd.WriteFull(&m_proto.SendStream()) != 0 || !m_proto.Send(true))
            return Fail("connect not sent");
        std::unique_ptr<RtmpPacketObject> r(WaitFor("_result"));
        return r || Fail("no connect result");
    }

    bool CreateStreamAndPublish(const std::string &name)
    {
        RtmpPacketObjectObjects create;
        create.m_chunkStreamId = 3;
        create.m_typeId = 20;
        create.m_values.m_values.push_back(new FlashFieldString("createStream"));
        create.m_values.m_values.push_back(new FlashFieldNumber(2.0));
        create.m_values.m_values.push_back(new FlashFieldNull);
        if (!SendCommand(create))
            return false;
        std::unique_ptr<RtmpPacketObject> r(WaitFor("_result"));
        if (!r)
            return Fail("no createStream result");
        const auto &values = static_cast<RtmpPacketObjectObjects *>(r.get())->m_values.m_values;
        if (values.size() < 4 || values[3]->m_type != FlashField::kNumber)
            return Fail("createStream result without id");
        m_streamId = static_cast<int>(static_cast<FlashFieldNumber *>(values[3])->m_value);
        RtmpIoStream::buffer_swap(reinterpret_cast<unsigned char *>(&m_streamId), 4);

        RtmpPacketObjectObjects publish;
        publish.m_chunkStreamId = 4;
        publish.m_typeId = 20;
        publish.m_streamId = m_streamId;
        publish.m_values.m_values.push_back(new FlashFieldString("publish"));
        publish.m_values.m_values.push_back(new FlashFieldNumber(3.0));
        publish.m_values.m_values.push_back(new FlashFieldNull);
        publish.m_values.m_values.push_back(new FlashFieldString(name));
        publish.m_values.m_values.push_back(new FlashFieldString("live"));
        if (!SendCommand(publish))
            return false;
        std::unique_ptr<RtmpPacketObject> status(WaitFor("onStatus"));
        return status || Fail("no publish status");
    }

    // Sends one FLV tag body as the connection does: format 0 first on each
    // chunk stream, then format 1 with the timestamp delta; not flushed.
    bool SendTag(const FlvTag &tag)
    {
        const bool audio = tag.type == 8;
        RtmpPacketObjectRaw &m = audio ? static_cast<RtmpPacketObjectRaw &>(m_audio) : m_video;
        uint32_t &last = audio ? m_lastAudio : m_lastVideo;
        bool &first = audio ? m_firstAudio : m_firstVideo;
        m.m_chunkStreamId = audio ? 5 : 6;
        m.m_typeId = audio ? 8 : 9;
        m.m_streamId = m_streamId;
        m.m_format = first ? 0 : 1;
        m.m_timestamp = static_cast<int>(first ? tag.timestamp : tag.timestamp - last);
        first = false;
        last = tag.timestamp;
        delete[] m.m_data;
        m.m_length = static_cast<int>(tag.body.size());
        m.m_data = new unsigned char[tag.body.size()];
        std::memcpy(m.m_data, tag.body.data(), tag.body.size());
        m_proto.Clean(2);
        m_proto.Prepare();
        if (m.WriteFull(&m_proto.SendStream()) != 0)
            return Fail("media not composed");
        return (m_proto.Complite() && m_proto.Send(false)) || Fail("media not sent");
    }

    // Reads messages until a command whose first value is name.
    RtmpPacketObject *WaitFor(const std::string &name)
    {
        QElapsedTimer t;
        t.start();
        RtmpIoStream &in = m_proto.ReceiveStream();
        while (t.elapsed() < 15000) {
            in.StartCheckByte();
            RtmpPacketObject *m = RtmpPacketObject::ReadObject(&in);
            if (!m) {
                if (in.Error() || !m_proto.Recieve())
                    return nullptr;
                continue;
            }
            if (m->m_kind == RtmpPacketObject::kChunkSize)
                in.SetCheckByteMax(static_cast<RtmpPacketObjectChunkSize *>(m)->m_chunkSize);
            if (m->m_kind == RtmpPacketObject::kObjects) {
                const auto &values = static_cast<RtmpPacketObjectObjects *>(m)->m_values.m_values;
                if (!values.empty() && values[0]->m_type == FlashField::kString &&
                    static_cast<FlashFieldString *>(values[0])->m_value == name)
                    return m;
            }
            delete m;
        }
        return nullptr;
    }

    int receiveChunkSize() { return m_proto.ReceiveStream().CheckByteMax(); }

private:
    bool Fail(const char *what)
    {
        error = what;
        return false;
    }

    bool SendCommand(RtmpPacketObjectObjects &cmd)
    {
        m_proto.Clean(2);
        m_proto.Prepare();
        if (cmd.WriteFull(&m_proto.SendStream()) != 0)
            return Fail("command not composed");
        return (m_proto.Complite() && m_proto.Send(true)) || Fail("command not sent");
    }

    RtmpProto &m_proto;
    RtmpPacketObjectAudio m_audio;
    RtmpPacketObjectVideo m_video;
    int m_streamId = 0;
    uint32_t m_lastAudio = 0, m_lastVideo = 0;
    bool m_firstAudio = true, m_firstVideo = true;
};

// nginx, started once per test program: servers with 4096- and 128-byte
// chunks (port(0), port(1)).
inline NginxRtmp &Nginx()
{
    static NginxRtmp nginx({4096, 128});
    return nginx;
}

// Scratch folder of the test program (fixtures).
inline QTemporaryDir &Scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// The tag bodies of the fixture FLV, made once per test program.
inline const std::vector<FlvTag> &FixtureMediaTags(const QString &dir)
{
    static std::vector<FlvTag> tags = [&] {
        std::vector<FlvTag> media;
        const QString path = dir + QStringLiteral("/fixture.flv");
        if (!MakeH264AacFlv(path, 2.0))
            return media;
        for (FlvTag &t : ReadFlvTags(path))
            if (t.type == 8 || t.type == 9)
                media.push_back(std::move(t));
        return media;
    }();
    return tags;
}

// Publishes every tag through proto (flushing every 20 messages, as the
// writer node's periodic flush would); empty when all went well.
inline std::string PublishTags(RtmpProto &proto, const std::string &tcUrl, const std::string &stream,
                               const std::vector<FlvTag> &tags)
{
    RtmpPublishDriver d(proto);
    if (!d.Handshake() || !d.Connect(tcUrl) || !d.CreateStreamAndPublish(stream))
        return d.error;
    int n = 0;
    for (const FlvTag &t : tags) {
        if (!d.SendTag(t))
            return d.error;
        if (++n % 20 == 0 && !proto.FlushSendBuffer())
            return "flush failed";
    }
    return proto.FlushSendBuffer() ? std::string() : "last flush failed";
}

// Codec configuration tags (AVC sequence header, AAC specific config): the
// recorder writes them ahead of the frames, so they are compared apart.
inline bool IsCodecHeader(const FlvTag &t)
{
    return t.body.size() >= 2 && t.body[1] == 0 &&
           ((t.type == 9 && (t.body[0] & 0x0F) == 7) || (t.type == 8 && (t.body[0] >> 4) == 10));
}

// The recording at path holds every tag body sent: the frames in order,
// the codec headers somewhere.
inline void ExpectRecordingHolds(const QString &path, const std::vector<FlvTag> &sent)
{
    std::vector<FlvTag> frames, headers;
    for (FlvTag &t : ReadFlvTags(path))
        if (t.type == 8 || t.type == 9)
            (IsCodecHeader(t) ? headers : frames).push_back(std::move(t));
    size_t i = 0;
    for (const FlvTag &t : sent) {
        if (IsCodecHeader(t)) {
            bool found = false;
            for (const FlvTag &h : headers)
                found = found || (h.type == t.type && h.body == t.body);
            EXPECT_TRUE(found) << "codec header of type " << t.type << " not recorded";
            continue;
        }
        ASSERT_LT(i, frames.size()) << "recording ends early";
        ASSERT_EQ(frames[i].type, t.type) << i;
        ASSERT_EQ(frames[i].body, t.body) << i;
        ++i;
    }
    EXPECT_EQ(i, frames.size());
}
