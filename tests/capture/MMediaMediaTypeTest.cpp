/*
 * Checks that MMediaMediaType::GetFormat turns each listed 32-bit image code into the expected
 * VideoFrame picture format. Several codes may share one format, and any code outside the table,
 * zero included, gives NONE.
 */
#include "capture/MMediaMediaType.h"

#include <gtest/gtest.h>

namespace {

TEST(MMediaMediaType, ImageFormatCodesMapToPictureFormats)
{
    const struct
    {
        uint32_t code;
        VideoFrame::Format format;
    } cases[] = {
        {0x10000000, VideoFrame::RGB24},   {0x10008000, VideoFrame::RGB32},   {0x10550000, VideoFrame::YUVS422},
        {0x10550003, VideoFrame::YUVS422}, {0x40550010, VideoFrame::UYVY},    {0x40550011, VideoFrame::HDYC},
        {0x40550012, VideoFrame::UYVY},    {0x40550013, VideoFrame::UYVY},    {0x40550100, VideoFrame::V210},
        {0x40550101, VideoFrame::V210},    {0x40550103, VideoFrame::V210},    {0x40550014, VideoFrame::NONE},
        {0x10550004, VideoFrame::NONE},    {0x40550104, VideoFrame::NONE},    {0x10008001, VideoFrame::NONE},
        {0, VideoFrame::NONE},
    };
    for (const auto &c : cases) {
        // The code is printed in hex, so a failed check names the table row that broke it.
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        EXPECT_EQ(c.format, MMediaMediaType::GetFormat(c.code));
    }
}

} // namespace
