// The Annex B splitter: units out of chunks cut anywhere, each with the time
// stamp of the chunk its first byte came in.

#include "platform/V4Decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One unit taken from the extractor: its bytes without the start code, and its stamp.
struct Got {
    std::vector<uint8_t> bytes;
    int64_t timestamp;
};

// One feed call: its bytes, flags and stamp, and the result the feed must return.
struct Chunk {
    std::vector<uint8_t> bytes;
    int flags;
    int64_t timestamp;
    int result; // expected feed result
};

// Takes units until get_nalu returns null, copying each sample's bytes and stamp.
std::vector<Got> Drain(v4d_nal_extractor *x)
{
    std::vector<Got> out;
    while (v4_media_sample_t *s = v4d_nal_extractor_get_nalu(x))
        out.push_back(Got{std::vector<uint8_t>(s->data, s->data + s->size), s->timestamp});
    return out;
}

} // namespace

TEST(V4NalExtractorTest, SplitsUnitsAndKeepsTheirChunkTimeStamps)
{
    // A chunk flagged E closes the current unit at its last byte; without the flag the last unit
    // stays open and is not handed out.
    constexpr int E = V4D_FEED_UNIT_END;
    struct Case {
        const char *name;
        std::vector<Chunk> chunks;
        std::vector<Got> want;
    } cases[] = {
        {"three- and four-byte start codes in one chunk",
         {{{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5}, E, 7, 0}},
         {{{0x67, 1, 2}, 7}, {{0x68, 3}, 7}, {{0x65, 4, 5}, 7}}},
        {"trailing zero bytes belong to no unit",
         {{{0, 0, 1, 0x67, 9, 0, 0, 0, 0, 0, 1, 0x65, 8, 0, 0}, E, 1, 0}},
         {{{0x67, 9}, 1}, {{0x65, 8}, 1}}},
        {"a start code split across chunks",
         {{{0, 0, 1, 0x67, 1, 0}, 0, 10, 0}, {{0, 1, 0x65, 2}, E, 20, 0}},
         {{{0x67, 1}, 10}, {{0x65, 2}, 20}}},
        {"a unit split across chunks keeps its first chunk's stamp",
         {{{0, 0, 1, 0x65, 1, 2}, 0, 5, 0}, {{3, 4}, 0, 6, 0}, {{5}, E, 7, 0}},
         {{{0x65, 1, 2, 3, 4, 5}, 5}}},
        {"an open unit waits for its end",
         {{{0, 0, 1, 0x65, 1}, 0, 5, 0}},
         {}},
        {"garbage before the first start code is dropped and reported",
         {{{9, 9, 9, 0, 0, 1, 0x67, 1}, E, 3, V4D_ERR_NO_START_CODE}},
         {{{0x67, 1}, 3}}},
        {"a chunk with no start code at all",
         {{{0x41, 0x9A, 0x22}, E, 3, V4D_ERR_NO_START_CODE}, {{0, 0, 1, 0x41, 7}, E, 4, 0}},
         {{{0x41, 7}, 4}}},
        {"an empty chunk",
         {{{}, E, 3, 0}},
         {}},
        {"an emulation-prevented unit stays whole",
         {{{0, 0, 1, 0x06, 0, 0, 3, 1, 0x80}, E, 2, 0}},
         {{{0x06, 0, 0, 3, 1, 0x80}, 2}}},
    };
    // Each case gets a new extractor. When a start code is split, the first chunk ends in 0 and
    // the next begins 0, 1, so 0x65 gets stamp 20 from the chunk its first byte came in. Zeros
    // before a start code or at a unit's end belong to no unit. The 0, 0, 3 run is passed through
    // unchanged.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        v4d_nal_extractor *x = v4d_nal_extractor_create_ex(16, 1);
        ASSERT_NE(x, nullptr);
        for (const Chunk &k : c.chunks)
            EXPECT_EQ(v4d_nal_extractor_feed_data(x, k.bytes.data(), int(k.bytes.size()), k.flags, k.timestamp),
                      k.result);
        const std::vector<Got> got = Drain(x);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].bytes, c.want[i].bytes) << "unit " << i;
            EXPECT_EQ(got[i].timestamp, c.want[i].timestamp) << "unit " << i;
        }
        v4d_nal_extractor_close(x);
    }
}

TEST(V4NalExtractorTest, UnitsNotTakenSurviveTheNextFeed)
{
    v4d_nal_extractor *x = v4d_nal_extractor_create_ex(16, 1);
    const std::vector<uint8_t> a = {0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2};
    // With the end flag both units are complete; only the first is taken, so the second stays
    // queued.
    ASSERT_EQ(v4d_nal_extractor_feed_data(x, a.data(), int(a.size()), V4D_FEED_UNIT_END, 1), 0);
    v4_media_sample_t *first = v4d_nal_extractor_get_nalu(x);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->data[0], 0x67);
    // The second unit is still waiting when more data arrives.
    std::vector<uint8_t> b(5000, 0x11);
    b[0] = 0, b[1] = 0, b[2] = 1, b[3] = 0x65;
    ASSERT_EQ(v4d_nal_extractor_feed_data(x, b.data(), int(b.size()), V4D_FEED_UNIT_END, 2), 0);
    const std::vector<Got> rest = Drain(x);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].bytes, (std::vector<uint8_t>{0x68, 2}));
    // The waiting unit keeps stamp 1 from its own feed, not the 2 of the later one.
    EXPECT_EQ(rest[0].timestamp, 1);
    EXPECT_EQ(rest[1].bytes.size(), 4997u);
    EXPECT_EQ(rest[1].timestamp, 2);
    v4d_nal_extractor_close(x);
}

TEST(V4NalExtractorTest, RefusesWhatItCannotRead)
{
    // A second argument of 0 is refused at creation.
    EXPECT_EQ(v4d_nal_extractor_create_ex(8192, 0), nullptr);
    v4d_nal_extractor *x = v4d_nal_extractor_create_ex(8192, 1);
    // A null buffer with a non-zero size is rejected and queues nothing.
    EXPECT_EQ(v4d_nal_extractor_feed_data(x, nullptr, 4, V4D_FEED_UNIT_END, 0), V4E_ERR_BAD_ARGUMENT);
    EXPECT_EQ(v4d_nal_extractor_get_nalu(x), nullptr);
    EXPECT_STREQ(v4_error_text(V4D_ERR_NO_START_CODE), "bytes without a start code were dropped");
    v4d_nal_extractor_close(x);
}
