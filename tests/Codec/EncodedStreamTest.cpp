/*
 * Tests the H.264 packaging helpers and the encoding setup commands.
 * WriteAvcDecoderConfigurationRecord lays out one SPS and one PPS as an AVC decoder configuration
 * record and returns its length, or 0 when it cannot. AvcDecoderConfigurationRecordSize gives that
 * length in advance. WriteLengthPrefixedNal writes a NAL unit behind a 4-byte big-endian length
 * and returns the bytes used, so calls chain into one access unit.
 */
#include "Codec/EncodedStream.h"
#include "Control/CommandIds.h"
#include "Control/commands/EncodingCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using codec::WriteAvcDecoderConfigurationRecord;
using codec::WriteLengthPrefixedNal;

TEST(EncodedStreamTest, DecoderConfigurationRecordBytes)
{
    const uint8_t sps[10] = {0x67, 0x4D, 0x40, 0x1F, 0xE8, 0x80, 0x28, 0x02, 0xDD, 0x80};
    const uint8_t pps[4] = {0x68, 0xEE, 0x06, 0xE2};
    // One spare byte set to 0x55 catches a write past the record. The size is 11 bytes of fields
    // plus 10 of SPS plus 4 of PPS, which is 25.
    std::vector<uint8_t> out(codec::AvcDecoderConfigurationRecordSize(sizeof sps, sizeof pps) + 1, 0x55);
    ASSERT_EQ(out.size() - 1, 25u);

    ASSERT_EQ(WriteAvcDecoderConfigurationRecord(out.data(), sps, sizeof sps, pps, sizeof pps), 25u);
    // Byte 0 is the version, 1. Bytes 1 to 3 copy SPS bytes 1 to 3, and bytes 6 and 7 hold the SPS
    // length, 0x000A for 10.
    const uint8_t head[] = {0x01, 0x4D, 0x40, 0x1F, 0xFF, 0xE1, 0x00, 0x0A};
    EXPECT_EQ(std::memcmp(out.data(), head, sizeof head), 0);
    EXPECT_EQ(std::memcmp(out.data() + 8, sps, sizeof sps), 0);
    // At offset 18 = 8 + 10 come the PPS count, 1, and its 16-bit length, 4.
    const uint8_t middle[] = {0x01, 0x00, 0x04};
    EXPECT_EQ(std::memcmp(out.data() + 18, middle, sizeof middle), 0);
    EXPECT_EQ(std::memcmp(out.data() + 21, pps, sizeof pps), 0);
    EXPECT_EQ(out[25], 0x55) << "wrote past the record";
}

TEST(EncodedStreamTest, DecoderConfigurationRecordRefusesWhatItCannotDescribe)
{
    std::vector<uint8_t> big(0x10000, 0x68);
    std::vector<uint8_t> out(0x20000, 0);
    const uint8_t sps[4] = {0x67, 0x42, 0, 0x1E};
    struct Case {
        const char *name;
        const uint8_t *sps;
        size_t spsLength;
        const uint8_t *pps;
        size_t ppsLength;
    } cases[] = {
        {"SPS without profile and level", sps, 3, big.data(), 4},
        {"empty PPS", sps, 4, big.data(), 0},
        {"PPS past 16-bit length", sps, 4, big.data(), big.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case returns 0. An SPS shorter than 4 bytes lacks the bytes the record copies, and
        // a PPS of 0 or 0x10000 bytes has no valid nonzero 16-bit length.
        EXPECT_EQ(WriteAvcDecoderConfigurationRecord(out.data(), c.sps, c.spsLength, c.pps, c.ppsLength), 0u);
    }
}

TEST(EncodedStreamTest, AccessUnitIsLengthPrefixedNalUnits)
{
    // SEI, IDR slice, IDR slice of 20, 3000 and 2500 bytes: one 5532-byte unit.
    const std::vector<std::vector<uint8_t>> nals = {
        std::vector<uint8_t>(20, 0x06), std::vector<uint8_t>(3000, 0x65), std::vector<uint8_t>(2500, 0x65)};
    std::vector<uint8_t> au(5532 + 1, 0xEE);
    size_t used = 0;
    for (const auto &nal : nals)
        used += WriteLengthPrefixedNal(au.data() + used, nal.data(), uint32_t(nal.size()));
    // 5532 = 4 + 20 + 4 + 3000 + 4 + 2500, and the 0xEE byte just after the unit must stay
    // untouched.
    ASSERT_EQ(used, 5532u);
    EXPECT_EQ(au[5532], 0xEE);
    const uint8_t firstLength[] = {0, 0, 0, 20};
    EXPECT_EQ(std::memcmp(au.data(), firstLength, 4), 0);
    const uint8_t secondLength[] = {0, 0, 0x0B, 0xB8};
    // The second prefix sits at 4 + 20 = 24 and reads 0x0BB8, which is 3000; its NAL bytes start
    // at 28.
    EXPECT_EQ(std::memcmp(au.data() + 24, secondLength, 4), 0);
    EXPECT_EQ(au[28], 0x65);

    // The NAL type is the low 5 bits of the header byte, so 0x67 and 0x27 are both type 7.
    EXPECT_TRUE(codec::IsParameterSet(0x67));
    EXPECT_TRUE(codec::IsParameterSet(0x68));
    EXPECT_TRUE(codec::IsParameterSet(0x27)); // SPS with another nal_ref_idc
    EXPECT_FALSE(codec::IsParameterSet(0x65));
    EXPECT_FALSE(codec::IsParameterSet(0x06));
}

TEST(EncodedStreamTest, ConfigurationCommandsMatchTheRegistry)
{
    InitRTMPWriterCmd init;
    SendSpsPpsCmd spsPps;
    SendAudioConfigCmd audio;
    struct Case {
        const Command &cmd;
        int id;
        const char *name;
    } cases[] = {
        {init, 19, "InitRTMPWriterCmd"},
        {spsPps, 20, "SendSpsPpsCmd"},
        {audio, 21, "SendAudioConfigCmd"},
    };
    // Each command carries its registry id and name, starts unposted and is not a GUI command.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cmd.type(), c.id);
        EXPECT_STREQ(c.cmd.typeStr(), c.name);
        EXPECT_EQ(c.cmd.posted(), 0);
        EXPECT_FALSE(c.cmd.isGuiCommand());
    }
    EXPECT_EQ(audio.m_config, nullptr);
    EXPECT_EQ(audio.m_length, 0);
}
