/*
 * Tests that FrameRateConvertor passes only the first picture of each output period, releases what
 * it drops or still holds, and leaves each picture's creation time untouched. Each test feeds
 * pictures one at a time through Put, polls Get after each, and deletes what Get returns.
 * LivePackets is then expected to read zero once every picture has been released.
 */
#include "Commanders/video/FrameRateConvertor.h"

#include "Control/VideoFrame.h"
#include "support/NodeTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds a picture whose FrameNumber is `number`, as a Live wrapper, so that LivePackets counts it
// until it is deleted.
VideoFrame *Picture(unsigned number)
{
    return new Live<VideoFrame>(16u, number, false);
}

TEST(FrameRateConvertor, KeepsTheFirstPictureOfEachOutputPeriod)
{
    struct Case
    {
        const char *name;
        int d, s, o, os;
        unsigned put;
        std::vector<unsigned> out;
    } cases[] = {
        {"60 to 30", 1000, 60000, 2000, 60000, 6, {0, 2, 4}},
        {"120 to 30", 1000, 120000, 4000, 120000, 9, {0, 4, 8}},
        {"59.94 to 29.97", 1001, 60000, 2002, 60000, 5, {0, 2, 4}},
        {"50 to 25", 1000, 50000, 2000, 50000, 4, {0, 2}},
        {"equal rates pass every picture", 1000, 30000, 1000, 30000, 4, {0, 1, 2, 3}},
        {"a source clock of 0 serves the first only", 1000, 0, 1000, 0, 3, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameRateConvertor convertor;
        ASSERT_TRUE(convertor.Initialize(c.d, c.s, c.o, c.os));
        std::vector<unsigned> out;
        for (unsigned n = 0; n < c.put; ++n) {
            convertor.Put(Picture(n));
            // Get is polled after every Put. For "60 to 30", pictures 0 to 5 give 0, 2 and 4; the
            // odd ones share a period with the picture before them, and the convertor itself must
            // release them.
            if (VideoFrame *f = convertor.Get()) {
                out.push_back(f->FrameNumber());
                delete f;
            }
        }
        EXPECT_EQ(c.out, out);
        EXPECT_EQ(0, LivePackets()) << "the surplus was released";
    }
}

TEST(FrameRateConvertor, QueuedPicturesSurviveGrowthAndDestruction)
{
    {
        FrameRateConvertor convertor;
        convertor.Initialize(1000, 60000, 2000, 60000);
        for (unsigned n = 0; n < 20; ++n)
            convertor.Put(Picture(n));
        // Without a Get nothing is chosen or dropped, so the convertor has to hold all 20
        // pictures.
        EXPECT_EQ(20, convertor.queued());
        VideoFrame *first = convertor.Get();
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(0u, first->FrameNumber());
        delete first;
        VideoFrame *second = convertor.Get();
        ASSERT_NE(nullptr, second);
        EXPECT_EQ(2u, second->FrameNumber()) << "1 shared the period of 0";
        delete second;
        // Initialize starts the positions again and keeps what is queued.
        convertor.Initialize(1000, 30000, 1000, 30000);
        // 17 is the 20 queued, less the two returned, less picture 1, which was released when
        // picture 2 was chosen.
        EXPECT_EQ(17, convertor.queued());
    }
    EXPECT_EQ(0, LivePackets()) << "the destructor released the queued pictures";
}

} // namespace

namespace {

// The camera node keeps its own timing: a picture comes out with the stamp
// it went in with, whatever the clocks.
TEST(FrameRateConvertor, LeavesThePictureStampAsItIs)
{
    FrameRateConvertor convertor;
    convertor.Initialize(1000, 60000, 2000, 60000);
    const double stamps[] = {5.0, 21.7, 38.4};
    std::vector<double> out;
    for (double t : stamps) {
        // Every picture carries frame number 0, so only the stamp tells them apart; with 60-to-30
        // settings the second one, 21.7, is dropped.
        VideoFrame *f = Picture(0);
        f->SetCreationTime(t);
        convertor.Put(f);
        if (VideoFrame *g = convertor.Get()) {
            out.push_back(g->GetCreationTime());
            delete g;
        }
    }
    EXPECT_EQ((std::vector<double>{5.0, 38.4}), out);
}

} // namespace
