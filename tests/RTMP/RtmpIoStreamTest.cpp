/*
 * Exercises RtmpIoStream, a buffer with a capacity (Size), a count of received bytes (Used) and a
 * read/write position (Pos). The tests cover its big-endian readers and writers, its sticky error
 * flag, and the check-byte mode that puts or skips a chunk separator after every chunk of body
 * bytes. They also cover growth up to kMaxCapacity, compaction and editing of received bytes, and
 * the table of last chunk headers. Inputs are written by hand with Hex and Fill and output is read
 * back with Written, so each expectation is a literal byte sequence. Where a test sets no chunk
 * size, separators fall after every 128 bytes.
 */
#include "RTMP/RtmpIoStream.h"

#include "support/LogCapture.h"
#include "RTMP/RtmpBytes.h"

#include <gtest/gtest.h>

#include <cmath>

// Each writer returns 0 and advances Pos. The expected bytes show the order: 0x1234 goes out as 12
// 34, -2 in two's complement as FFFFFFFE, and 1.0 as its IEEE 754 double 3FF0000000000000.
TEST(RtmpIoStreamTest, WritersPutBigEndianBytes)
{
    RtmpIoStream s;
    s.Initialize(64);
    EXPECT_EQ(s.WriteByte(0xAB), 0);
    EXPECT_EQ(s.WriteFlashWord(0x1234), 0);
    EXPECT_EQ(s.WriteFlashInt3(0x7A1B2C3D), 0);  // low three bytes only
    EXPECT_EQ(s.WriteFlashInt4(-2), 0);
    EXPECT_EQ(s.WriteFlashDouble(1.0), 0);
    EXPECT_EQ(s.WriteBuffer("xy", 2), 0);
    EXPECT_EQ(Written(s), Hex("AB 1234 1B2C3D FFFFFFFE 3FF0000000000000 'xy'"));
    EXPECT_EQ(s.Error(), 0);
}

TEST(RtmpIoStreamTest, ReadersTakeBigEndianBytes)
{
    RtmpIoStream s;
    // The same layout is read back, with 2.0 as the double. 1 + 2 + 3 + 4 + 8 + 2 = 20 bytes are
    // consumed, which an Availible of 0 confirms.
    Fill(s, Hex("AB 1234 1B2C3D FFFFFFFE 4000000000000000 'xy'"));
    EXPECT_EQ(s.ReadByte(), 0xABu);
    EXPECT_EQ(s.ReadFlashWord(), 0x1234u);
    EXPECT_EQ(s.ReadFlashInt3(), 0x1B2C3Du);
    EXPECT_EQ(s.ReadFlashInt4(), -2);
    EXPECT_EQ(s.ReadFlashDouble(), 2.0);
    char xy[2];
    EXPECT_EQ(s.ReadBuffer(xy, 2), 0);
    EXPECT_EQ(std::string(xy, 2), "xy");
    EXPECT_EQ(s.Availible(), 0);
    EXPECT_EQ(s.Error(), 0);
}

// Each writer refuses when its bytes would not fit the capacity; the flag
// stays set for good, Clean() included.
TEST(RtmpIoStreamTest, WriteThatDoesNotFitSetsStickyError)
{
    // Each capacity is one byte short of the value's width, for example 7 for the 8-byte double
    // and 4 for the 5-byte buffer, so each refusal comes from exactly one missing byte.
    struct Case {
        const char *name;
        int capacity;
        int (*write)(RtmpIoStream &);
    } cases[] = {
        {"byte", 0, [](RtmpIoStream &s) { return s.WriteByte(1); }},
        {"word", 1, [](RtmpIoStream &s) { return s.WriteFlashWord(1); }},
        {"int3", 2, [](RtmpIoStream &s) { return s.WriteFlashInt3(1); }},
        {"int4", 3, [](RtmpIoStream &s) { return s.WriteFlashInt4(1); }},
        {"double", 7, [](RtmpIoStream &s) { return s.WriteFlashDouble(1); }},
        {"buffer", 4, [](RtmpIoStream &s) { return s.WriteBuffer("hello", 5); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RtmpIoStream s;
        s.Initialize(c.capacity);
        // A refused write returns 1, sets the flag and writes nothing, so Pos stays 0.
        EXPECT_EQ(c.write(s), 1);
        EXPECT_EQ(s.Error(), 1);
        EXPECT_EQ(s.Pos(), 0);
        s.Clean();
        EXPECT_EQ(s.Error(), 1);
    }
}

TEST(RtmpIoStreamTest, ReadThatDoesNotFitKeepsPositionAndFlags)
{
    // Each case holds one byte less than its reader takes. failed is what the test expects back
    // from a refused read: 0 from the integer readers, 1.0 from ReadFlashDouble and 1 from
    // ReadBuffer.
    struct Case {
        const char *name;
        Bytes bytes;
        double (*read)(RtmpIoStream &);
        double failed;
    } cases[] = {
        {"byte", {}, [](RtmpIoStream &s) { return double(s.ReadByte()); }, 0},
        {"word", Hex("01"), [](RtmpIoStream &s) { return double(s.ReadFlashWord()); }, 0},
        {"int3", Hex("0102"), [](RtmpIoStream &s) { return double(s.ReadFlashInt3()); }, 0},
        {"int4", Hex("010203"), [](RtmpIoStream &s) { return double(s.ReadFlashInt4()); }, 0},
        {"double", Hex("40000000000000"), [](RtmpIoStream &s) { return s.ReadFlashDouble(); }, 1.0},
        {"buffer", Hex("0102"), [](RtmpIoStream &s) { char b[3]; return double(s.ReadBuffer(b, 3)); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RtmpIoStream s;
        Fill(s, c.bytes, 64);  // room in the buffer, but not in the data
        EXPECT_EQ(c.read(s), c.failed);
        // Pos staying 0 shows that a short read consumes nothing, so the same read can be tried
        // again once more bytes are in.
        EXPECT_EQ(s.Pos(), 0);
        EXPECT_EQ(s.Error(), 1);
        s.Clean();
        EXPECT_EQ(s.Error(), 1);
    }
}

TEST(RtmpIoStreamTest, CheckByteWriterSeparatesChunks)
{
    // With separator 0xC4 and chunks of 128, 300 bytes get a separator at 128 and one at 256. 256
    // bytes get only the one at 128, since none follows the last body byte, and 128 bytes get
    // none. Writing in one buffer or byte by byte must give the same bytes and the same
    // CheckedBytes count.
    struct Case {
        const char *name;
        int bodyLength;
        bool byteByByte;
        int expectedChecked;
    } cases[] = {
        {"300 bytes, buffer", 300, false, 2},
        {"300 bytes, one at a time", 300, true, 2},
        {"256 bytes ends without separator", 256, false, 1},
        {"128 bytes, none", 128, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RtmpIoStream s;
        s.Initialize(1024);
        s.SetCheckByteCode(0xC4);
        s.StartCheckByte();
        const Bytes body = Counting(c.bodyLength);
        if (c.byteByByte) {
            for (unsigned char b : body)
                ASSERT_EQ(s.WriteByte(b), 0);
        } else {
            ASSERT_EQ(s.WriteBuffer(body.data(), c.bodyLength), 0);
        }
        EXPECT_EQ(s.CheckedBytes(), c.expectedChecked);
        EXPECT_EQ(Written(s), Chunked(body, 128, {0xC4}));
    }
}

// A multi-byte value that straddles a chunk boundary gets its separator in
// the middle, on both sides.
TEST(RtmpIoStreamTest, MultiByteValuesCrossChunkBoundaries)
{
    // With chunks of 3, the word fills two bytes and the int4's first byte completes the chunk, so
    // 0xC3 lands between 03 and 04.
    RtmpIoStream w;
    w.Initialize(64);
    w.SetCheckByteMax(3);
    w.SetCheckByteCode(0xC3);
    w.StartCheckByte();
    w.WriteFlashWord(0x0102);
    w.WriteFlashInt4(0x03040506);
    EXPECT_EQ(Written(w), Hex("01 02 03 C3 04 05 06"));

    // The reader is never given a code. It takes the separator it meets, here 0xC7, and reports it
    // through CheckByteCode.
    RtmpIoStream r;
    Fill(r, Hex("01 02 03 C7 04 05 06"));
    r.SetCheckByteMax(3);
    r.StartCheckByte();
    EXPECT_EQ(r.ReadFlashWord(), 0x0102u);
    EXPECT_EQ(r.ReadFlashInt4(), 0x03040506);
    EXPECT_EQ(r.CheckByteCode(), 0xC7);
    EXPECT_EQ(r.CheckedBytes(), 1);
}

// The reader's code is never set, yet 0x5A is skipped and recorded all the same. 200 bytes cross
// one boundary, at 128, hence one checked byte.
TEST(RtmpIoStreamTest, CheckByteReaderSkipsSeparatorWhateverItsValue)
{
    const Bytes body = Counting(200);
    RtmpIoStream s;
    Fill(s, Chunked(body, 128, {0x5A}));
    s.StartCheckByte();
    Bytes got;
    for (int i = 0; i < 200; ++i)
        got.push_back(static_cast<unsigned char>(s.ReadByte()));
    EXPECT_EQ(got, body);
    EXPECT_EQ(s.CheckByteCode(), 0x5A);
    EXPECT_EQ(s.CheckedBytes(), 1);
    EXPECT_EQ(s.Error(), 0);
}

// Continuation headers of chunk streams 64 and above are two or three bytes
// long; reading one as a single byte would shift the rest of the body.
TEST(RtmpIoStreamTest, WideContinuationHeadersAreSkippedWhole)
{
    // The low six bits of the separator choose its width. A value of 0 adds one byte holding id -
    // 64 (70 gives 06). A value of 1 adds two bytes, low byte first (400 - 64 = 336 = 0x150 gives
    // 50 01).
    struct Case {
        const char *name;
        Bytes separator;
    } cases[] = {
        {"chunk stream 70", Hex("C0 06")},
        {"chunk stream 400", Hex("C1 50 01")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes body = Counting(300);
        RtmpIoStream s;
        Fill(s, Chunked(body, 128, c.separator));
        s.StartCheckByte();
        Bytes got(300);
        // 300 bytes cross boundaries at 128 and 256, and an Availible of 0 shows both wide
        // separators were consumed whole.
        ASSERT_EQ(s.ReadCheckedBuffer(got.data(), 300), 0);
        EXPECT_EQ(got, body);
        EXPECT_EQ(s.Availible(), 0);
    }
}

// A separator at the end of the data with no body byte after it is not
// complete input: the read fails without moving.
TEST(RtmpIoStreamTest, SeparatorWithoutFollowingByteIsIncomplete)
{
    // The 128 body bytes end the first chunk, so the next read must step over C3 and then take a
    // byte that is not there. It returns 0, Pos stays at 128 and the error flag is set.
    RtmpIoStream s;
    Fill(s, Counting(128) + Hex("C3"), 512);
    s.StartCheckByte();
    Bytes got(128);
    ASSERT_EQ(s.ReadCheckedBuffer(got.data(), 128), 0);
    EXPECT_EQ(s.ReadByte(), 0u);
    EXPECT_EQ(s.Pos(), 128);
    EXPECT_EQ(s.Error(), 1);
}

// The sizes are pinned exactly. Growing to write 800 at position 16000 of 16536 gives 16903. 15000
// + 800 fits, so neither the size nor the pointer changes. Doubling a full 16536 gives 33073. The
// marked bytes show that content up to the old end survives a reallocation.
TEST(RtmpIoStreamTest, GrowthFollowsTheRoomRules)
{
    RtmpIoStream s;
    s.Initialize(16536);
    s.SetPos(16000);
    s.Buffer()[15999] = 0x77;
    s.CheckFreeSpace(800);
    EXPECT_EQ(s.Size(), 16903);
    EXPECT_EQ(s.Buffer()[15999], 0x77);

    RtmpIoStream t;
    t.Initialize(16536);
    t.SetPos(15000);
    unsigned char *before = t.Buffer();
    t.CheckFreeSpace(800);
    EXPECT_EQ(t.Size(), 16536);
    EXPECT_EQ(t.Buffer(), before);

    RtmpIoStream u;
    u.Initialize(16536);
    u.SetUsed(16450);
    u.Buffer()[16449] = 0x55;
    u.IncreaseSize(u.Size());
    EXPECT_EQ(u.Size(), 33073);
    EXPECT_EQ(u.Buffer()[16449], 0x55);

    RtmpIoStream v;
    v.Initialize(100);
    v.SetUsed(90);
    v.CheckUsedFreeSize(16);  // needs 16 + 2 + 2 free, has 10
    EXPECT_EQ(v.Size(), 90 + 16 + 2 + 3);
}

// Regression: the room test was figured in int, so near 2 GB it wrapped,
// passed, and the caller wrote the whole run past the buffer's end. Growth
// now either gives the room asked for or is refused with the error flag.
TEST(RtmpIoStreamTest, GrowthGivesTheRoomOrIsRefusedAtTheLimit)
{
    // The cases sit on each side of the limit: 100 + (limit - 99) is one past it and refused,
    // while 100 + (limit - 100) reaches it exactly and is granted. "up to int's end" makes end + n
    // exactly 2147483647, the largest int, and a negative n is refused.
    const int limit = RtmpIoStream::kMaxCapacity;
    enum Op { Used, Free };
    struct Case {
        const char *name;
        Op op;
        int end;  // used or position before the growth
        int n;
        bool granted;
    } cases[] = {
        {"append near 2 GB", Used, 100, 2000000000, false},
        {"append up to int's end", Used, 16000, 2147483647 - 16000, false},
        {"append just past the limit", Used, 100, limit - 99, false},
        {"append filling the limit", Used, 100, limit - 100, true},
        {"write near 2 GB", Free, 100, 2000000000, false},
        {"write filling the limit", Free, 1000, limit - 1000, true},
        {"negative", Used, 0, -5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RtmpIoStream s;
        s.Initialize(16536);
        if (c.op == Used)
            s.SetUsed(c.end);
        else
            s.SetPos(c.end);
        // Marks the last byte before end, or byte 0 when end is 0, so a granted growth can be
        // checked to have kept it.
        s.Buffer()[c.end - 1 < 0 ? 0 : c.end - 1] = 0x66;
        const bool granted = c.op == Used ? s.CheckUsedFreeSize(c.n) : s.CheckFreeSpace(c.n);
        EXPECT_EQ(granted, c.granted);
        EXPECT_LE(s.Size(), limit);
        if (c.granted) {
            // Figured in 64 bits so that this check cannot itself wrap.
            EXPECT_GE(int64_t(s.Size()) - c.end, c.n);
            EXPECT_EQ(s.Error(), 0);
            if (c.end > 0) {
                EXPECT_EQ(s.Buffer()[c.end - 1], 0x66);
            }
        } else {
            EXPECT_EQ(s.Size(), 16536) << "a refused growth leaves the buffer";
            EXPECT_EQ(s.Error(), 1);
        }
    }

    // Doubling while receiving stops at the limit, then is refused.
    RtmpIoStream r;
    // Doubling limit / 2 + 100 would pass the limit by 200. Instead the size is capped at the
    // limit and the call reports success, and a second doubling at the limit is refused with the
    // error flag.
    r.Initialize(limit / 2 + 100);
    r.SetUsed(r.Size());
    EXPECT_TRUE(r.IncreaseSize(r.Size()));
    EXPECT_EQ(r.Size(), limit);
    EXPECT_FALSE(r.IncreaseSize(r.Size()));
    EXPECT_EQ(r.Size(), limit);
    EXPECT_EQ(r.Error(), 1);
}

// With 25 bytes and Pos 10, the 15 unread bytes, values 10 to 24, move to offset 0, and Pos and
// Used follow. When Pos is past Used, nothing is kept and Used drops to 0.
TEST(RtmpIoStreamTest, ClearOldBufMovesUnreadBytesToTheFront)
{
    RtmpIoStream s;
    Fill(s, Counting(25));
    s.SetPos(10);
    EXPECT_EQ(s.clear_old_buf(), 15);
    EXPECT_EQ(s.Pos(), 0);
    EXPECT_EQ(s.Used(), 15);
    EXPECT_EQ(Bytes(s.Buffer(), s.Buffer() + 15), Counting(15, 10));

    s.SetPos(20);  // past used: nothing left
    EXPECT_EQ(s.clear_old_buf(), 0);
    EXPECT_EQ(s.Used(), 0);
}

// Index 1 of 01 02 03 04 is removed, leaving 01 03 04 and Used 3. Index 3 then equals Used, so
// both calls refuse: DelleteByte returns 0, PutByte returns 1, the error flag is set and Used is
// unchanged.
TEST(RtmpIoStreamTest, DelleteByteAndPutByteStayInsideUsed)
{
    RtmpIoStream s;
    Fill(s, Hex("01 02 03 04"), 16);
    EXPECT_EQ(s.DelleteByte(1), 1);
    EXPECT_EQ(s.Used(), 3);
    EXPECT_EQ(Bytes(s.Buffer(), s.Buffer() + 3), Hex("01 03 04"));
    EXPECT_EQ(s.PutByte(2, 0xEE), 0);
    EXPECT_EQ(s.Buffer()[2], 0xEE);
    EXPECT_EQ(s.Error(), 0);

    EXPECT_EQ(s.DelleteByte(3), 0);
    EXPECT_EQ(s.Error(), 1);
    EXPECT_EQ(s.PutByte(3, 1), 1);
    EXPECT_EQ(s.Used(), 3);
}

// buffer_swap reverses the four bytes in memory, so on a little- or big-endian host alike the
// swapped 1 reads as 0x01000000. The big-endian writer then puts it out as 01 00 00 00.
TEST(RtmpIoStreamTest, BufferSwapReversesStreamIdBytes)
{
    int id = 1;
    RtmpIoStream::buffer_swap(reinterpret_cast<unsigned char *>(&id), 4);
    RtmpIoStream s;
    s.Initialize(8);
    s.WriteFlashInt4(id);
    EXPECT_EQ(Written(s), Hex("01 00 00 00"));  // little-endian on the wire
}

// An unknown key logs an error and yields entry 0, which on a fresh stream gives length 0. Keys
// 100 up to 100 + kHeaderTableSize - 1 fill the table, each with a length twice the key, so key
// 149 gives 298. Setting an existing key replaces its entry without a log line.
TEST(RtmpIoStreamTest, LastHeaderTableFallsBackToEntryZero)
{
    TestLogCapture log;
    RtmpIoStream s;
    int f, csid, ts, len, pos, kind, sid;
    unsigned char type;

    s.get_last_header(f, csid, ts, len, pos, type, kind, sid, 9);
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR TO GET RTMP HEADER 9")));
    EXPECT_EQ(len, 0);

    for (int key = 100; key < 100 + RtmpIoStream::kHeaderTableSize; ++key)
        s.set_last_header(0, key, key, key * 2, 0, 20, 0, 1, key);
    s.get_last_header(f, csid, ts, len, pos, type, kind, sid, 149);
    EXPECT_EQ(len, 298);
    s.set_last_header(1, 3, 7, 30, 0, 20, 0, 0, 100);  // existing key: replaced in place
    s.get_last_header(f, csid, ts, len, pos, type, kind, sid, 100);
    EXPECT_EQ(len, 30);
    EXPECT_FALSE(log.contains(QStringLiteral("ERROR TO SET RTMP HEADER")));

    // With the table full, the new key 200 logs an error and takes entry 0, replacing key 100. Key
    // 200 now reads back 55, while 100 is unknown and falls back to entry 0, also 55.
    s.set_last_header(0, 200, 5, 55, 0, 9, 0, 1, 200);
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR TO SET RTMP HEADER 200")));
    s.get_last_header(f, csid, ts, len, pos, type, kind, sid, 200);
    EXPECT_EQ(len, 55);
    s.get_last_header(f, csid, ts, len, pos, type, kind, sid, 100);  // entry 0 was key 100
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR TO GET RTMP HEADER 100")));
    EXPECT_EQ(len, 55);
}
