/*
 * Exercises RtmpPacketObject, the RTMP message: write_header and WriteFull when sending,
 * ReadObject and CreateByType when receiving. It also covers RtmpArrayPacket, which reads a whole
 * buffer of messages in one call. ServerReplies strings together, by hand, the messages a
 * publishing client receives, and Feed hands them to ReadObject in pieces the way a connection
 * receives them, following Set Chunk Size. Reading calls StartCheckByte before each message and
 * sets the chunk size in force with SetCheckByteMax; an incomplete message returns null and leaves
 * the position where it was. The last test feeds mutated copies of the replies to both readers
 * under a fixed seed.
 */
#include "RTMP/RtmpPacketObject.h"

#include "support/LogCapture.h"
#include "RTMP/RtmpBytes.h"
#include "RTMP/RtmpIoStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

// 24-bit big-endian, as in the message length field: 300 gives 00 01 2C.
Bytes Int3(int v)
{
    return {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

// A connect reply as RTMP servers send it (hand-written AMF0).
Bytes ConnectResultBody()
{
    // In AMF0, 02 marks a string with a 16-bit length, 00 a big-endian double (here 1.0 as the
    // transaction id), and 03 an object of name/value pairs closed by 00 00 09. The four values
    // are the command name, the transaction id, a properties object and an info object.
    return Hex("02 0007 '_result' 00 3FF0000000000000"
               " 03 0006 'fmsVer' 02 000D 'FMS/3,0,1,123' 000C 'capabilities' 00 403F000000000000 000009"
               " 03 0005 'level' 02 0006 'status' 0004 'code' 02 001D 'NetConnection.Connect.Success'"
               " 000B 'description' 02 0015 'Connection succeeded.'"
               " 000E 'objectEncoding' 00 0000000000000000 000009");
}

Bytes OnStatusBody()
{
    // onStatus with transaction 0, then 05, the AMF0 null, in place of a properties object, then
    // the info object.
    return Hex("02 0008 'onStatus' 00 0000000000000000 05"
               " 03 0005 'level' 02 0006 'status' 0004 'code' 02 0017 'NetStream.Publish.Start' 000009");
}

// The replies a publishing client reads after connecting, as one wire
// sequence: window size, peer bandwidth, the connect result in 128-byte
// chunks, Set Chunk Size 4096, a stream-begin user control message in a
// format-1 header, and onStatus on message stream 1.
Bytes ServerReplies()
{
    // In each full header, 02 is format 0 on chunk stream 2, followed by a 3-byte timestamp, a
    // 3-byte length, the type and a 4-byte stream id. Types 05 and 06 carry the 2500000 window,
    // with limit byte 02 for 06. Type 14 is an AMF0 command, 01 is Set Chunk Size with 00001000 =
    // 4096, and 04 is the user control message under the format-1 byte 42.
    const Bytes result = ConnectResultBody();
    const Bytes status = OnStatusBody();
    return Hex("02 000000 000004 05 00000000 002625A0") + Hex("02 000000 000005 06 00000000 002625A0 02") +
           Hex("03 000000") + Int3(int(result.size())) + Hex("14 00000000") + Chunked(result, 128, {0xC3}) +
           Hex("02 000000 000004 01 00000000 00001000") + Hex("42 000000 000006 04 0000 00000001") +
           Hex("05 000000") + Int3(int(status.size())) + Hex("14 01000000") + status;
}

// The stream is never grown, so everything appended must fit in its 16536 bytes.
struct Feed {
    RtmpIoStream stream;
    std::vector<std::unique_ptr<RtmpPacketObject>> got;

    Feed() { stream.Initialize(16536); }

    void Append(const unsigned char *p, int n)
    {
        std::memcpy(stream.Buffer() + stream.Used(), p, n);
        stream.SetUsed(stream.Used() + n);
    }

    // Reads every complete message as the connection does; the receive
    // chunk size follows Set Chunk Size. False when an incomplete read moved
    // the position.
    bool Drain()
    {
        // StartCheckByte before each message restarts the chunk count at that message. A null read
        // ends the loop, and it counts as clean only when the position is back where it began, so
        // a partial message is retried whole after the next Append.
        for (;;) {
            const int before = stream.Pos();
            stream.StartCheckByte();
            RtmpPacketObject *m = RtmpPacketObject::ReadObject(&stream);
            if (!m)
                return stream.Pos() == before;
            // Later messages are then separated at the chunk size the peer announced, as on a live
            // connection.
            if (m->m_kind == RtmpPacketObject::kChunkSize)
                stream.SetCheckByteMax(static_cast<RtmpPacketObjectChunkSize *>(m)->m_chunkSize);
            got.emplace_back(m);
        }
    }
};

// at() throws on a bad index, so a wrongly shaped message fails the test instead of reading past
// the list.
const FlashField *Value(const RtmpPacketObject *m, size_t i)
{
    return static_cast<const RtmpPacketObjectObjects *>(m)->m_values.m_values.at(i);
}

}  // namespace

// For chunk streams 2 to 63 the first byte is format << 6 | id, so format 1 on stream 6 gives 46.
// From 64 the low bits are 0 and one byte of id - 64 follows, from 70 as 00 06 up to 319 as 40 FF.
// From 320 the low bits are 1 and two bytes follow, low byte first (320 gives 81 00 01, 400 gives
// 01 50 01). Format 0 carries timestamp, length, type and stream id; 1 drops the stream id; 2
// keeps only the timestamp; 3 carries none of them. The stream id goes out big-endian as stored.
TEST(RtmpPacketObjectTest, HeaderWriterEncodesEveryFormatAndWidth)
{
    struct Case {
        const char *name;
        int format, csid, timestamp, length, type, streamId;
        Bytes expected;
    } cases[] = {
        {"command, format 0", 0, 3, 0, 30, 20, 0, Hex("03 000000 00001E 14 00000000")},
        {"video, format 1", 1, 6, 40, 5000, 9, 0, Hex("46 000028 001388 09")},
        {"format 2", 2, 5, 0x123456, 99, 8, 0, Hex("85 123456")},
        {"format 3", 3, 4, 1, 2, 3, 4, Hex("C4")},
        {"stream id as stored", 0, 4, 1, 2, 18, 0x01000000, Hex("04 000001 000002 12 01000000")},
        {"chunk stream 63", 3, 63, 0, 0, 0, 0, Hex("FF")},
        {"chunk stream 64", 3, 64, 0, 0, 0, 0, Hex("C0 00")},
        {"chunk stream 70", 0, 70, 0, 0, 1, 0, Hex("00 06 000000 000000 01 00000000")},
        {"chunk stream 319", 1, 319, 0, 0, 1, 0, Hex("40 FF 000000 000000 01")},
        {"chunk stream 320", 2, 320, 7, 0, 0, 0, Hex("81 00 01 000007")},
        {"chunk stream 400", 0, 400, 0, 0, 1, 0, Hex("01 50 01 000000 000000 01 00000000")},
        {"chunk stream 65599", 3, 65599, 0, 0, 0, 0, Hex("C1 FF FF")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RtmpPacketObject m;
        m.m_format = c.format;
        m.m_chunkStreamId = c.csid;
        m.m_timestamp = c.timestamp;
        m.m_length = c.length;
        m.m_typeId = static_cast<unsigned char>(c.type);
        m.m_streamId = c.streamId;
        RtmpIoStream s;
        s.Initialize(64);
        EXPECT_EQ(m.write_header(&s), 0);
        EXPECT_EQ(Written(s), c.expected);
        // m_position records where the header ended, which here is the number of header bytes
        // written.
        EXPECT_EQ(m.m_position, s.Pos());
    }
}

// 0 and 1 are the low-bit values that mark the wide forms, and values below 0 or above 65599 have
// no encoding. write_header returns 2 and stores it in m_result, WriteFull returns the same 2, and
// nothing is written.
TEST(RtmpPacketObjectTest, UnencodableChunkStreamWritesNothing)
{
    for (int csid : {0, 1, -5, 65600, 1 << 20}) {
        SCOPED_TRACE(csid);
        RtmpPacketObjectChunkSize m(4096);
        m.m_chunkStreamId = csid;
        RtmpIoStream s;
        s.Initialize(64);
        EXPECT_EQ(m.write_header(&s), 2);
        EXPECT_EQ(m.m_result, 2);
        EXPECT_EQ(m.WriteFull(&s), 2);
        EXPECT_EQ(s.Pos(), 0);
    }
}

// WriteFull splits the body at the stream's chunk size with 0xC0 | id and
// puts the true body length into the header.
TEST(RtmpPacketObjectTest, WriteFullChunksAndFixesTheLength)
{
    const Bytes media = Counting(5000);
    const std::string text(297, 'q');
    // 02 0129 is an AMF0 string of length 297, making a 300-byte body, which the expected header
    // states as 00012C.
    const Bytes amf = Hex("02 0129") + Bytes(text.begin(), text.end());  // a 300-byte value list

    struct Case {
        const char *name;
        int chunkSize;
        bool video;
        Bytes expected;
    } cases[] = {
        {"video at 4096", 4096, true, Hex("46 000028 001388 09") + Chunked(media, 4096, {0xC6})},
        {"video at 128", 128, true, Hex("46 000028 001388 09") + Chunked(media, 128, {0xC6})},
        {"command at 128", 128, false, Hex("03 000000 00012C 14 00000000") + Chunked(amf, 128, {0xC3})},
        {"command at 4096", 4096, false, Hex("03 000000 00012C 14 00000000") + amf},
    };
    // The video carries its separator 0xC6 (0xC0 | 6) every 128 or 4096 bytes. The 300-byte
    // command gets 0xC3 at 128 and 256 when the chunk size is 128, and none at 4096.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RtmpIoStream s;
        s.Initialize(16536);
        s.SetCheckByteMax(c.chunkSize);
        std::unique_ptr<RtmpPacketObject> m;
        if (c.video) {
            auto *v = new RtmpPacketObjectVideo;
            v->m_format = 1;
            v->m_chunkStreamId = 6;
            v->m_timestamp = 40;
            v->m_typeId = 9;
            v->m_length = 5000;
            v->m_data = new unsigned char[5000];
            std::memcpy(v->m_data, media.data(), 5000);
            m.reset(v);
        } else {
            auto *o = new RtmpPacketObjectObjects;
            o->m_chunkStreamId = 3;
            o->m_typeId = 20;
            o->m_length = 12345;  // wrong on purpose: WriteFull counts it
            o->m_values.m_values.push_back(new FlashFieldString(text));
            m.reset(o);
        }
        ASSERT_EQ(m->WriteFull(&s), 0);
        EXPECT_EQ(Written(s), c.expected);
        EXPECT_EQ(m->m_length, c.video ? 5000 : 300);
        // WriteFull leaves the stream out of check-byte mode when it returns.
        EXPECT_FALSE(s.CheckByteMode());
    }
}

// Set Chunk Size goes out on chunk stream 2 with body 00001000, that is 4096.
TEST(RtmpPacketObjectTest, ControlMessageBodiesEncode)
{
    RtmpPacketObjectChunkSize chunk(4096);
    chunk.m_chunkStreamId = 2;
    chunk.m_typeId = 1;
    RtmpIoStream s;
    s.Initialize(64);
    ASSERT_EQ(chunk.WriteFull(&s), 0);
    EXPECT_EQ(Written(s), Hex("02 000000 000004 01 00000000 00001000"));
}

// Every reply fed in pieces down to single bytes: nothing comes out before
// it is complete and the position is then back at the header.
TEST(RtmpPacketObjectTest, ReadObjectWaitsForCompleteRepliesInEverySplit)
{
    // Steps range from single bytes to the whole wire, and 129 puts a piece boundary just past a
    // chunk separator. Every Drain must leave an incomplete message unconsumed, and every split
    // must end with the same six messages.
    const Bytes wire = ServerReplies();
    for (int step : {1, 2, 3, 7, 64, 129, int(wire.size())}) {
        SCOPED_TRACE(step);
        Feed f;
        for (size_t at = 0; at < wire.size(); at += step) {
            const int n = std::min<int>(step, int(wire.size() - at));
            f.Append(wire.data() + at, n);
            ASSERT_TRUE(f.Drain());
        }
        ASSERT_EQ(f.got.size(), 6u);
        EXPECT_EQ(f.stream.Availible(), 0);
        EXPECT_EQ(f.stream.Error(), 0);

        auto *ack = dynamic_cast<RtmpPacketObjectAcknowledgementWindowSize *>(f.got[0].get());
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->m_windowSize, 2500000);
        auto *bw = dynamic_cast<RtmpPacketObjectClientResponse *>(f.got[1].get());
        ASSERT_TRUE(bw);
        // The peer bandwidth body stays raw: the 4-byte window followed by the limit byte.
        EXPECT_EQ(Bytes(bw->m_data, bw->m_data + bw->m_length), Hex("002625A0 02"));

        const RtmpPacketObject *result = f.got[2].get();
        EXPECT_EQ(result->m_kind, RtmpPacketObject::kObjects);
        EXPECT_EQ(result->m_length, int(ConnectResultBody().size()));
        EXPECT_EQ(static_cast<const FlashFieldString *>(Value(result, 0))->m_value, "_result");
        // Index 3 is the info object, after the command name, the transaction id and the
        // properties object; its field 1 is code.
        auto *info = static_cast<const FlashFieldArrayNamedField *>(Value(result, 3));
        ASSERT_EQ(info->m_fields.size(), 4u);
        EXPECT_EQ(static_cast<const FlashFieldString *>(info->m_fields[1]->m_value)->m_value,
                  "NetConnection.Connect.Success");

        // 4096 arrives here and Drain has applied it before reading the onStatus that follows.
        EXPECT_EQ(static_cast<RtmpPacketObjectChunkSize *>(f.got[3].get())->m_chunkSize, 4096);
        auto *ping = dynamic_cast<RtmpPacketObjectPing *>(f.got[4].get());
        ASSERT_TRUE(ping);
        // The user control message keeps format 1 from its 42 header byte.
        EXPECT_EQ(ping->m_format, 1);
        EXPECT_EQ(Bytes(ping->m_data, ping->m_data + 6), Hex("0000 00000001"));
        const RtmpPacketObject *status = f.got[5].get();
        EXPECT_EQ(status->m_streamId, 0x01000000);  // the four bytes as read
        EXPECT_EQ(static_cast<const FlashFieldString *>(Value(status, 0))->m_value, "onStatus");
    }
}

TEST(RtmpPacketObjectTest, ReadObjectNeedsTheSeparatorsOfTheBody)
{
    const std::string text(297, 'k');
    const Bytes body = Hex("02 0129") + Bytes(text.begin(), text.end());
    const Bytes wire = Hex("03 000000 00012C 14 00000000") + Chunked(body, 128, {0xC3});
    // The body needs separators after 128 and 256 bytes, so the wire is 12 header bytes plus 300
    // body bytes plus 2 separators.
    ASSERT_EQ(wire.size(), 12u + 302u);

    RtmpIoStream s;
    Fill(s, Bytes(wire.begin(), wire.end() - 1), 1024);
    s.StartCheckByte();
    EXPECT_EQ(RtmpPacketObject::ReadObject(&s), nullptr);
    EXPECT_EQ(s.Pos(), 0);
    s.SetUsed(int(wire.size()));
    // The missing last byte arrives, and StartCheckByte is called again so the retry counts chunks
    // from the message start.
    s.Buffer()[wire.size() - 1] = wire.back();
    s.StartCheckByte();
    std::unique_ptr<RtmpPacketObject> m(RtmpPacketObject::ReadObject(&s));
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<const FlashFieldString *>(Value(m.get(), 0))->m_value, text);
    EXPECT_EQ(s.Pos(), int(wire.size()));
}

TEST(RtmpPacketObjectTest, CompressedHeadersCompleteFromTheTable)
{
    TestLogCapture log;
    // A format-0 audio message on chunk stream 5, then a format-2 one (same
    // length and type, new delta) and a format-3 one (all repeated).
    const Bytes wire = Hex("05 000010 000002 08 01000000 AF01") + Hex("85 000014 AF02") + Hex("C5 AF03") +
                       Hex("C9 0102");  // chunk stream 9 never seen
    // 05 is format 0 on chunk stream 5 with timestamp 0x10, length 2 and type 8 (audio). 85 brings
    // only the timestamp 0x14, and C5 brings nothing but its body AF03.
    RtmpIoStream s;
    Fill(s, wire);
    std::vector<std::unique_ptr<RtmpPacketObject>> got;
    for (int i = 0; i < 4; ++i) {
        s.StartCheckByte();
        RtmpPacketObject *m = RtmpPacketObject::ReadObject(&s);
        ASSERT_TRUE(m) << i;
        got.emplace_back(m);
    }
    EXPECT_EQ(got[1]->m_format, 0);  // stored under the format it completed
    EXPECT_EQ(got[1]->m_timestamp, 0x14);
    EXPECT_EQ(got[1]->m_length, 2);
    EXPECT_EQ(got[1]->m_kind, RtmpPacketObject::kAudio);
    EXPECT_EQ(got[2]->m_timestamp, 0x14);
    EXPECT_EQ(got[2]->m_streamId, 0x01000000);
    EXPECT_EQ(static_cast<RtmpPacketObjectAudio *>(got[2].get())->m_data[1], 0x03);
    // Chunk stream 5 is found in the table for both compressed headers, so no lookup error is
    // logged for it.
    EXPECT_FALSE(log.contains(QStringLiteral("ERROR TO GET RTMP HEADER 5")));
    // Chunk stream 9 takes entry 0 (chunk stream 5's values).
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR TO GET RTMP HEADER 9")));
    // The unseen stream 9 takes its length of 2 from there but keeps its own id.
    EXPECT_EQ(got[3]->m_length, 2);
    EXPECT_EQ(got[3]->m_chunkStreamId, 9);
}

// Types 1 to 6, 8, 9 and 18 to 20 give a kind equal to the type, while 0, 15, 16, 17 and 22 give
// 255. m_typeId is 255 for every created object.
TEST(RtmpPacketObjectTest, CreateByTypeGivesTheClassOfEachType)
{
    struct Case {
        int type;
        int kind;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {8, 8}, {9, 9}, {18, 18}, {19, 19}, {20, 20},
                 {15, 255}, {16, 255}, {17, 255}, {22, 255}, {0, 255}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<RtmpPacketObject> m(RtmpPacketObject::CreateByType(c.type));
        EXPECT_EQ(m->m_kind, c.kind);
        EXPECT_EQ(m->m_typeId, 255);
    }
}

// Regression: raw bodies longer than one chunk kept the separators inside.
TEST(RtmpPacketObjectTest, RawBodiesComeOutWithoutSeparators)
{
    // Type 0x16 comes out as a raw message. Its 300 bytes cross 128 and 256, and neither 0xC7
    // separator may appear in m_data.
    const Bytes body = Counting(300);
    const Bytes wire = Hex("07 000000 00012C 16 00000000") + Chunked(body, 128, {0xC7});
    RtmpIoStream s;
    Fill(s, wire);
    s.StartCheckByte();
    std::unique_ptr<RtmpPacketObject> m(RtmpPacketObject::ReadObject(&s));
    ASSERT_TRUE(m);
    auto *raw = dynamic_cast<RtmpPacketObjectRaw *>(m.get());
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->m_kind, RtmpPacketObject::kRaw);
    EXPECT_EQ(Bytes(raw->m_data, raw->m_data + 300), body);
    EXPECT_EQ(s.Availible(), 0);
}

// Regression: a chunk size of 0 announced by the peer was divided by.
TEST(RtmpPacketObjectTest, ChunkSizeBelowOneIsRefused)
{
    // Chunk sizes 0 and -4 make both readers stop: ReadObject returns null, RtmpArrayPacket::read
    // returns -1 with no packets, and each stream's error flag is set.
    for (int chunk : {0, -4}) {
        SCOPED_TRACE(chunk);
        RtmpIoStream s;
        Fill(s, Hex("03 000000 000003 14 00000000 05 05 05"));
        s.SetCheckByteMax(chunk);
        s.StartCheckByte();
        EXPECT_EQ(RtmpPacketObject::ReadObject(&s), nullptr);
        EXPECT_EQ(s.Error(), 1);

        RtmpIoStream t;
        Fill(t, Hex("03 000000 000003 14 00000000 05 05 05"));
        t.SetCheckByteMax(chunk);
        RtmpArrayPacket batch;
        EXPECT_EQ(batch.read(&t), -1);
        EXPECT_TRUE(batch.m_packets.empty());
        EXPECT_EQ(t.Error(), 1);
    }
}

TEST(RtmpPacketObjectTest, SharedObjectKeepsItsPrintableText)
{
    // Type 0x13 on chunk stream 3. The expected string pins exactly the text kept from a body that
    // mixes control bytes, 0x7F and printable characters.
    const Bytes body = Hex("00 02 'ab-9:Z_' 01 7F '!' 'z'");
    RtmpIoStream s;
    Fill(s, Hex("03 000000") + Int3(int(body.size())) + Hex("13 00000000") + body);
    s.StartCheckByte();
    std::unique_ptr<RtmpPacketObject> m(RtmpPacketObject::ReadObject(&s));
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<RtmpPacketSharedObjects *>(m.get())->m_text.m_value, "  ab-9:Z_z");
}

TEST(RtmpPacketObjectTest, CopyTakesTheHeaderOnly)
{
    // Copy moves header fields from a video message into an audio one. Timestamp, stream id and
    // position follow the source, while the target keeps its own kind and m_absoluteTime stays 0.
    RtmpPacketObjectVideo src;
    src.m_format = 1;
    src.m_chunkStreamId = 6;
    src.m_timestamp = 33;
    src.m_length = 10;
    src.m_position = 12;
    src.m_typeId = 9;
    src.m_streamId = 7;
    src.m_absoluteTime = 99;
    RtmpPacketObjectAudio dst;
    EXPECT_EQ(dst.Copy(&src), 0);
    EXPECT_EQ(dst.m_kind, RtmpPacketObject::kAudio);
    EXPECT_EQ(dst.m_absoluteTime, 0u);
    EXPECT_EQ(dst.m_timestamp, 33);
    EXPECT_EQ(dst.m_streamId, 7);
    EXPECT_EQ(dst.m_position, 12);
}

// Regression: the batch reader removed separators at a fixed 4096 whatever
// the chunk size in force.
TEST(RtmpArrayPacketTest, BatchReadRemovesSeparatorsAtTheChunkSize)
{
    // At each chunk size, a 5000-byte video on chunk stream 6 is followed by onStatus on stream 5,
    // both separated at that size. At 4096 the video gets one separator and onStatus none. clear()
    // reports 2, the number of packets held.
    TestLogCapture log;
    const Bytes media = Counting(5000);
    const Bytes status = OnStatusBody();
    for (int chunk : {128, 4096}) {
        SCOPED_TRACE(chunk);
        const Bytes wire = Hex("06 000000 001388 09 01000000") + Chunked(media, chunk, {0xC6}) + Hex("05 000000") +
                           Int3(int(status.size())) + Hex("14 01000000") + Chunked(status, chunk, {0xC5});
        RtmpIoStream s;
        Fill(s, wire);
        s.SetCheckByteMax(chunk);
        RtmpArrayPacket batch;
        batch.m_log = true;
        ASSERT_EQ(batch.read(&s), 0);
        ASSERT_EQ(batch.m_packets.size(), 2u);
        auto *video = static_cast<RtmpPacketObjectVideo *>(batch.m_packets[0]);
        EXPECT_EQ(Bytes(video->m_data, video->m_data + 5000), media);
        EXPECT_EQ(static_cast<const FlashFieldString *>(Value(batch.m_packets[1], 0))->m_value, "onStatus");
        EXPECT_EQ(batch.clear(), 2);
    }
    // The correction line must appear at least once across the two runs.
    EXPECT_TRUE(log.contains(QStringLiteral("CORRECTING VIDEO PACKED TO 5000 !!!!")));
}

TEST(RtmpArrayPacketTest, IncompleteMessageIsLeftAndLogged)
{
    TestLogCapture log;
    // Set Chunk Size 128 takes 12 + 4 = 16 bytes. The video header after it claims 16 body bytes
    // with only 2 present. read returns 0 with the first message only and Pos at 16, and the log
    // line gives pos 16, used 16 + 12 + 2 = 30, size 16 and header byte 6.
    const Bytes wire = Hex("02 000000 000004 01 00000000 00000080") + Hex("06 000000 000010 09 01000000 0102");
    RtmpIoStream s;
    Fill(s, wire);
    RtmpArrayPacket batch;
    batch.m_log = true;
    EXPECT_EQ(batch.read(&s), 0);
    ASSERT_EQ(batch.m_packets.size(), 1u);
    EXPECT_EQ(s.Pos(), 16);
    EXPECT_TRUE(
        log.contains(QStringLiteral("RTMP:: the rest receive (pos:16, used:30)size:16  header_byte:6 (Incomplete packet RTMP_VIDEO)")));
    EXPECT_STREQ(RtmpArrayPacket::GetNameByType(3), "RTMP_DEFAULT");
    EXPECT_STREQ(RtmpArrayPacket::GetNameByType(6), "RTMP_PEER_BANDWIDTH");
}

// Hostile input: truncated, bit-flipped and stretched versions of real
// replies, read over and over. Every read either yields a message or stops,
// and nothing is read outside the buffer (run under ASan to see that).
TEST(RtmpPacketObjectTest, HostileInputIsRefusedWithinTheBuffer)
{
    // Four mutations rotate by round: truncating to a random shorter length, flipping 1 to 8 bits,
    // setting up to three bytes in a row to FF, and overwriting 16 random bytes. The fixed seed
    // repeats the same 3000 inputs on every run.
    const Bytes base = ServerReplies();
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        Bytes wire = base;
        switch (round % 4) {
        case 0: wire.resize(rng() % wire.size()); break;
        case 1:
            for (int k = 0; k < 1 + int(rng() % 8); ++k)
                wire[rng() % wire.size()] ^= static_cast<unsigned char>(1u << (rng() % 8));
            break;
        case 2: {
            // A huge length or an odd chunk stream in some header byte.
            const size_t at = rng() % wire.size();
            for (size_t k = at; k < std::min(wire.size(), at + 3); ++k)
                wire[k] = 0xFF;
            break;
        }
        case 3:
            for (int k = 0; k < 16; ++k)
                wire[rng() % wire.size()] = static_cast<unsigned char>(rng());
            break;
        }
        RtmpIoStream s;
        // Barely larger than the data, so any overrun leaves the heap block.
        Fill(s, wire, int(wire.size()) + 1);
        // Every seventh round uses chunks of 1 byte, so nearly every body byte has a separator to
        // handle. A parsed Set Chunk Size is then applied as on a connection.
        s.SetCheckByteMax(round % 7 == 0 ? 1 : 128);
        // At most 64 messages are read per round, so a reader that keeps yielding messages cannot
        // hold the loop forever.
        for (int n = 0; n < 64; ++n) {
            s.StartCheckByte();
            std::unique_ptr<RtmpPacketObject> m(RtmpPacketObject::ReadObject(&s));
            if (!m)
                break;
            if (m->m_kind == RtmpPacketObject::kChunkSize)
                s.SetCheckByteMax(static_cast<RtmpPacketObjectChunkSize *>(m.get())->m_chunkSize);
        }
        // Whatever the input, Pos may never pass Used for either reader.
        ASSERT_LE(s.Pos(), s.Used());
        RtmpIoStream t;
        Fill(t, wire, int(wire.size()) + 1);
        RtmpArrayPacket batch;
        batch.read(&t);
        ASSERT_LE(t.Pos(), t.Used());
    }
}
