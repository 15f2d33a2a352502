#include "platform/V4eSettings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

namespace {

// A record whose every byte after the size word is 0xAA, so a write past a
// field's width shows as a changed neighbour.
v4e_settings_t Patterned()
{
    v4e_settings_t s;
    std::memset(&s, 0xAA, sizeof s);
    s.size = V4E_SETTINGS_SIZE;
    return s;
}

void Apply(v4e_settings_t &s, const std::string &text)
{
    ASSERT_EQ(v4e_buf2settings(&s, text.data(), int(text.size())), 0);
}

} // namespace

TEST(V4eSettingsTest, StatementsSetOnlyTheirFieldWithItsWidth)
{
    struct Case {
        const char *name;
        const char *text;
        size_t offset; // SIZE_MAX: nothing changes
        size_t width;
        uint32_t value;
    };
    const size_t none = SIZE_MAX;
    const Case cases[] = {
        {"spaces around =", "rc.kbps = 1200", offsetof(v4e_settings_t, rc.kbps), 4, 1200},
        {"no spaces", "rc.kbps=900", offsetof(v4e_settings_t, rc.kbps), 4, 900},
        {"second statement on a line", "# comment; rc.max_kbps = 1800", offsetof(v4e_settings_t, rc.max_kbps),
         4, 1800},
        {"later statement wins", "rc.kbps = 1\nrc.kbps = 2", offsetof(v4e_settings_t, rc.kbps), 4, 2},
        {"leading = skipped", "= rc.kbps == 77", offsetof(v4e_settings_t, rc.kbps), 4, 77},
        {"carriage return ends the number", "rc.kbps = 900\r\n", offsetof(v4e_settings_t, rc.kbps), 4, 900},
        {"negative", "chroma_qp_offset = -5", offsetof(v4e_settings_t, chroma_qp_offset), 4, uint32_t(-5)},
        {"comment ignored", "# speed", none, 0, 0},
        {"shortened key selects first name", "speed 2", offsetof(v4e_settings_t, speed.i), 4, 2},
        {"rc.qp selects rc.qp_intra", "rc.qp 7", offsetof(v4e_settings_t, rc.qp_intra), 4, 7},
        {"hex flag", "me.flags = 0x1F", offsetof(v4e_settings_t, me.flags), 4, 31},
        {"decimal into a hex flag", "me.flags = 31", offsetof(v4e_settings_t, me.flags), 4, 31},
        {"hex into a decimal field stops at x", "rc.kbps = 0x10", offsetof(v4e_settings_t, rc.kbps), 4, 0},
        {"39 characters accepted", "rc.kbps = 000000000000000000000000000000000000005",
         offsetof(v4e_settings_t, rc.kbps), 4, 5},
        {"40 characters ignored", "rc.kbps = 0000000000000000000000000000000000000005", none, 0, 0},
        {"tab runs the key into the value", "rc.kbps\t900", none, 0, 0},
        {"key without value", "rc.kbps", none, 0, 0},
        {"unknown key", "bitrate 900", none, 0, 0},
        {"not a number", "rc.kbps = fast", none, 0, 0},
        {"two-byte field keeps low bytes", "vui.sar_width = 65537", offsetof(v4e_settings_t, vui.sar_width), 2, 1},
        {"one-byte field keeps low byte", "vui.aspect_ratio_idc = 511", offsetof(v4e_settings_t, vui.aspect_ratio_idc),
         1, 255},
        {"per-layer field", "svc.layer[3].kbps = 640", offsetof(v4e_settings_t, svc.layer[3].kbps), 4, 640},
        {"last layer's two-byte field", "svc.layer[6].vui_sar_height = 300",
         offsetof(v4e_settings_t, svc.layer[6].vui_sar_height), 2, 300},
        {"per-layer hex field", "svc.layer[0].flags_p = 0xff", offsetof(v4e_settings_t, svc.layer[0].flags_p), 4,
         255},
        {"last key", "er.me_region_height_in_mbs 3", offsetof(v4e_settings_t, er.me_region_height_in_mbs), 4, 3},
        {"empty statements", ";;\n\n;", none, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        v4e_settings_t got = Patterned();
        Apply(got, c.text);
        v4e_settings_t want = Patterned();
        if (c.offset != none)
            std::memcpy(reinterpret_cast<char *>(&want) + c.offset, &c.value, c.width);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    }
}

TEST(V4eSettingsTest, WrongSizeWordIsRefusedAndNothingWritten)
{
    for (int32_t size : {0, 1983, 1985, -1984}) {
        SCOPED_TRACE(size);
        v4e_settings_t s = Patterned();
        s.size = size;
        const v4e_settings_t before = s;
        EXPECT_EQ(v4e_default_settings(&s), V4E_ERR_BAD_SETTINGS_SIZE);
        EXPECT_EQ(v4e_buf2settings(&s, "rc.kbps = 5", 11), V4E_ERR_BAD_SETTINGS_SIZE);
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    }
}

TEST(V4eSettingsTest, DefaultsOfTheFieldsTheProgramReads)
{
    v4e_settings_t s = Patterned();
    ASSERT_EQ(v4e_default_settings(&s), 0);
    EXPECT_EQ(s.size, V4E_SETTINGS_SIZE);
    struct Case {
        const char *name;
        int64_t got, want;
    } cases[] = {
        {"rc.kbps", s.rc.kbps, 0}, {"rc.max_kbps", s.rc.max_kbps, 0}, {"profile_idc", s.profile_idc, 77},
        {"level_idc", s.level_idc, 32}, {"speed.i", s.speed.i, 4}, {"speed.p", s.speed.p, 4},
        {"input.width", s.input.width, 720}, {"input.height", s.input.height, 480},
        {"input.colorspace", s.input.colorspace, 0}, {"frame_width", s.frame_width, 0},
        {"gop.keyframes", s.gop.keyframes, 30}, {"gop.idr_period", s.gop.idr_period, 1},
        {"gop.bframes", s.gop.bframes, 2}, {"gop.num_units", s.gop.num_units, 1000},
        {"gop.time_scale", s.gop.time_scale, 60000}, {"mt.disable", s.mt.disable, 0},
        {"mt.num_threads", s.mt.num_threads, 0}, {"svc.num_layers", s.svc.num_layers, 0},
        {"svc.multistream_mode", s.svc.multistream_mode, 0}, {"layer kbps", s.svc.layer[4].kbps, 0},
        {"layer speed.i", s.svc.layer[4].speed.i, 4}, {"layer profile_idc", s.svc.layer[4].profile_idc, 86},
        {"layer level_idc", s.svc.layer[6].level_idc, 41},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

// Fields must neither overlap nor leave the record, and the hexadecimal keys
// are exactly the flag and mask fields.
TEST(V4eSettingsTest, KeyTableCoversDistinctFieldsInOrder)
{
    ASSERT_EQ(v4e_settings_key_count(), 353);
    EXPECT_STREQ(v4e_settings_key(0)->name, "input.width");
    EXPECT_STREQ(v4e_settings_key(352)->name, "er.me_region_height_in_mbs");
    EXPECT_EQ(v4e_settings_key(353), nullptr);

    std::set<std::string> names;
    std::vector<int> owner(sizeof(v4e_settings_t), -1);
    int hexRows = 0;
    for (int i = 0; i < v4e_settings_key_count(); ++i) {
        const v4e_settings_key_t &k = *v4e_settings_key(i);
        SCOPED_TRACE(k.name);
        EXPECT_TRUE(names.insert(k.name).second);
        ASSERT_GE(k.offset, sizeof(int32_t));
        ASSERT_LE(size_t(k.offset) + k.width, sizeof(v4e_settings_t));
        for (int b = 0; b < k.width; ++b) {
            EXPECT_EQ(owner[k.offset + b], -1);
            owner[k.offset + b] = i;
        }
        const std::string name = k.name;
        EXPECT_EQ(k.width, name.rfind("vui.sar_", 0) == 0 || name.find("vui_sar_") != std::string::npos ? 2
                           : name.rfind("vui.", 0) == 0 || name.find("vui_aspect") != std::string::npos ? 1
                                                                                                        : 4);
        hexRows += k.hex;
    }
    EXPECT_EQ(hexRows, 5 + 7 * 4);
}
