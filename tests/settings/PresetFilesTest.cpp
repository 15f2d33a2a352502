#include "settings/HarvolySettings.h"

#include "SettingsTestUtil.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace {

// The key names of the encoder settings record, in table order: a preset key
// selects the first name it begins.
std::vector<std::string> KeyNames()
{
    std::vector<std::string> names = {
        "input.width", "input.height", "input.colorspace", "input.sample_size", "input.significant_bits",
        "preproc.crop.enable", "preproc.crop.left", "preproc.crop.top", "preproc.crop.right",
        "preproc.crop.bottom", "preproc.deinterlace", "preproc.chroma_format_idc",
        "preproc.me_denoise.level", "preproc.me_denoise.skip_luma", "preproc.me_denoise.skip_chroma"};
    for (int k = 0; k <= 6; ++k)
        for (const char *f : {"type", "param0", "param1", "param2", "param3"})
            names.push_back("preproc.step[" + std::to_string(k) + "]." + f);
    for (const char *n :
         {"preproc.intra_precision", "frame_width", "frame_height", "bit_depth_luma", "bit_depth_chroma",
          "profile_idc", "level_idc", "sym_mode", "constrained_intra_pred", "poc_type", "interlace_mode",
          "enc_flags", "interlace_flags", "direct_mode", "cpu_disable", "chroma_qp_offset",
          "weighted_pred_flag", "avc_intra_class", "avc_intra_flags", "gop.keyframes", "gop.idr_period",
          "gop.bframes", "gop.min_bframes", "gop.emulate_b", "gop.num_units", "gop.time_scale", "gop.aud",
          "gop.min_intra_period", "gop.flags", "rc.type", "rc.flags", "rc.kbps", "rc.auto_qp",
          "rc.qp_intra", "rc.qp_delta_p", "rc.qp_delta_b", "rc.qp_min", "rc.qp_max", "rc.mb_update",
          "rc.qp_modulation", "rc.scene_detect", "rc.vbv_length", "rc.initial_cpb_removal_delay",
          "rc.max_kbps", "rc.look_ahead", "rc.dual_pass_param", "rc.max_intra_frame_bytes",
          "rc.min_intra_frame_bytes", "rc.gop_bytes", "me.subdiv", "me.max_refs", "me.use_idr_long_term",
          "me.flags", "me.search_range", "slice.mode", "slice.param", "slice.i_param", "slice.b_param",
          "deblock.flag", "deblock.disable", "deblock.alpha_c0", "deblock.beta_c0", "sei.pic_timing_flag",
          "sei.film_grain_flag", "sei.film_grain_mode", "sei.film_grain_luma_noise_level",
          "sei.film_grain_luma_max_frequency", "sei.film_grain_chroma_noise_level",
          "sei.film_grain_chroma_max_frequency", "sei.post_filter_flag", "sei.post_filter_mode",
          "sei.post_filter_size", "sei.frame_packing_flag", "sei.frame_packing_type", "sei.rec_point_flag",
          "mt.disable", "mt.num_threads", "mt.max_raw_frames", "mt.max_pict_tasks", "frext.transform_8x8",
          "frext.second_qp_offset", "frext.scaling_matrix", "speed.i", "speed.p", "speed.b",
          "speed.automatic", "vui.aspect_ratio_info_present_flag", "vui.aspect_ratio_idc", "vui.sar_width",
          "vui.sar_height", "vui.overscan_info_present_flag", "vui.overscan_appropriate_flag",
          "vui.video_signal_type_present_flag", "vui.video_format", "vui.video_full_range_flag",
          "vui.colour_description_present_flag", "vui.colour_primaries", "vui.transfer_characteristics",
          "vui.matrix_coefficients", "vui.chroma_loc_info_present_flag",
          "vui.chroma_sample_loc_type_top_field", "vui.chroma_sample_loc_type_bottom_field",
          "vui.timing_info_present_flag", "vui.fixed_frame_rate_flag", "vui.nal_hrd_parameters_present_flag",
          "vui.vcl_hrd_parameters_present_flag", "vui.low_delay_hrd_flag", "vui.pic_struct_present_flag",
          "vui.bitstream_restriction_flag", "vui.motion_vectors_over_pic_boundaries_flag",
          "vui.max_bytes_per_pic_denom", "vui.max_bits_per_mb_denom", "vui.log2_max_mv_length_vertical",
          "vui.log2_max_mv_length_horizontal", "vui.num_reorder_frames", "vui.max_dec_frame_buffering",
          "svc.num_layers", "svc.key_picture_period", "svc.temporal_mode", "svc.multistream_mode",
          "svc.flags"})
        names.push_back(n);
    // Per-layer and error-resilience keys are never set by our presets; the
    // prefix rule only needs the names that come before the ones we use.
    return names;
}

struct Statement {
    std::string key; // the table name the statement selects
    std::string text;
    long value;
};

// A minimal reader of the preset syntax: statements end at ';' or a line
// feed; leading spaces and '=' are skipped; the key runs to a space or '=';
// the value follows after spaces, '=' and ';'. Statements whose key begins
// no name are ignored (comments).
std::vector<Statement> ReadPreset(const std::string &text, std::vector<std::string> &problems)
{
    static const std::vector<std::string> names = KeyNames();
    std::vector<Statement> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(";\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string statement = text.substr(start, end - start);
        start = end + 1;
        size_t i = statement.find_first_not_of(" =");
        if (i == std::string::npos)
            continue;
        const size_t keyEnd = std::min(statement.find_first_of(" =", i), statement.size());
        const std::string key = statement.substr(i, keyEnd - i);
        const std::string *selected = nullptr;
        for (const std::string &name : names)
            if (name.compare(0, key.size(), key) == 0) {
                selected = &name;
                break;
            }
        if (!selected) {
            if (key[0] != '#')
                problems.push_back("unknown key " + key);
            continue;
        }
        if (*selected != key)
            problems.push_back("key " + key + " selects " + *selected);
        if (key.find('\t') != std::string::npos || statement.find('\r') != std::string::npos)
            problems.push_back("tab or carriage return in " + statement);
        size_t v = statement.find_first_not_of(" =", keyEnd);
        const std::string value =
            v == std::string::npos ? "" : statement.substr(v, statement.find_first_of(" =", v) - v);
        if (value.empty() || value.size() > 39) {
            problems.push_back("bad value in " + statement);
            continue;
        }
        long number = 0;
        char rest = 0;
        if (std::sscanf(value.c_str(), "%ld%c", &number, &rest) != 1) {
            problems.push_back("not a number in " + statement);
            continue;
        }
        out.push_back({*selected, value, number});
    }
    return out;
}

std::map<std::string, long> Values(const QString &file, std::vector<std::string> &problems)
{
    std::map<std::string, long> values;
    for (const Statement &s : ReadPreset(ReadAll(file), problems))
        values[s.key] = s.value; // a later statement wins
    return values;
}

QString PresetPath(settings::SettingsLevelType type, bool spiking)
{
    return SourcePath("resources/v4enc") + settings::LEVELS_NAMES[type].suffix +
           (spiking ? "_spiking" : "") + ".cfg";
}

} // namespace

TEST(PresetFilesTest, ReaderFollowsThePresetSyntax)
{
    std::vector<std::string> problems;
    const auto statements = ReadPreset("rc.kbps = 1200; rc.max_kbps = 1800\n# speed\nrc.kbps=900\n", problems);
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(statements[0].key, "rc.kbps");
    EXPECT_EQ(statements[1].value, 1800);
    EXPECT_EQ(statements[2].value, 900);
    EXPECT_TRUE(problems.empty());
    ReadPreset("speed 2\nrc.qp 4\n", problems);
    EXPECT_EQ(problems.size(), 2u); // shortened keys select another name
}

TEST(PresetFilesTest, ShippedPresetsSetTheReadBackKeysRisingFromMobileToHd)
{
    const char *required[] = {"rc.kbps", "rc.max_kbps", "profile_idc", "level_idc", "speed.i", "speed.p"};
    const settings::SettingsLevelType rising[] = {
        settings::SETTINGS_LEVEL_MOBILE, settings::SETTINGS_LEVEL_NORMAL, settings::SETTINGS_LEVEL_MEDIUM,
        settings::SETTINGS_LEVEL_HIGH, settings::SETTINGS_LEVEL_HD};

    std::vector<std::string> problems;
    Values(SourcePath("resources/v4enc_global.cfg"), problems);
    EXPECT_TRUE(problems.empty()) << problems.front();

    for (bool spiking : {false, true}) {
        std::map<std::string, long> previous;
        for (settings::SettingsLevelType type : rising) {
            SCOPED_TRACE(PresetPath(type, spiking).toStdString());
            problems.clear();
            const std::map<std::string, long> values = Values(PresetPath(type, spiking), problems);
            EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
            for (const char *key : required) {
                SCOPED_TRACE(key);
                ASSERT_EQ(values.count(key), 1u);
                if (!previous.empty()) {
                    EXPECT_GE(values.at(key), previous.at(key));
                }
            }
            EXPECT_GT(values.at("rc.max_kbps"), values.at("rc.kbps"));
            if (!previous.empty()) {
                EXPECT_GT(values.at("rc.kbps"), previous.at("rc.kbps"));
            }
            previous = values;
        }
    }

    // The gaming, custom and spiking variants.
    for (settings::SettingsLevelType type : {settings::SETTINGS_LEVEL_GAME, settings::SETTINGS_LEVEL_CUSTOM}) {
        for (bool spiking : {false, true}) {
            SCOPED_TRACE(PresetPath(type, spiking).toStdString());
            problems.clear();
            const auto values = Values(PresetPath(type, spiking), problems);
            EXPECT_TRUE(problems.empty());
            for (const char *key : required)
                EXPECT_EQ(values.count(key), 1u) << key;
        }
    }
    problems.clear();
    const auto game = Values(PresetPath(settings::SETTINGS_LEVEL_GAME, false), problems);
    const auto high = Values(PresetPath(settings::SETTINGS_LEVEL_HIGH, false), problems);
    EXPECT_GT(game.at("speed.p"), high.at("speed.p")); // fast motion wants a fast encoder
    for (settings::SettingsLevelType type : rising) {
        const auto normal = Values(PresetPath(type, false), problems);
        const auto spiking = Values(PresetPath(type, true), problems);
        EXPECT_EQ(spiking.at("rc.kbps"), normal.at("rc.kbps"));
        EXPECT_GT(spiking.at("rc.max_kbps"), normal.at("rc.max_kbps")); // headroom for bursts
    }
}

// The start-up step copies each preset's rc.kbps into its level's
// "video_bitrate"; the shipped level files already agree with it.
TEST(PresetFilesTest, LevelFilesAgreeWithTheirPresetBitrates)
{
    for (int type : {0, 1, 2, 3, 4, 9, 10}) {
        const auto t = settings::SettingsLevelType(type);
        SCOPED_TRACE(settings::LEVELS_NAMES[type].name);
        std::vector<std::string> problems;
        const long kbps = Values(PresetPath(t, false), problems).at("rc.kbps");
        settings::HarvolySettings s(SourcePath("resources/"));
        settings::H264Settings h264;
        h264.Init(s.GetH264Level(t)->FilePath(), "h264");
        h264.Load();
        EXPECT_EQ(h264.Video_bitrate(), kbps);
    }
}

TEST(PresetFilesTest, BuildLaysOutResourcesAndDefaults)
{
    for (const QString &name : settings::HarvolySettings::RequiredFiles()) {
        SCOPED_TRACE(name.toStdString());
        const std::string shipped = ReadAll(SourcePath("resources/") + name);
        ASSERT_FALSE(shipped.empty());
        EXPECT_EQ(ReadAll(BuildPath("Resources/defaults/") + name), shipped);
        EXPECT_TRUE(QFile::exists(BuildPath("Resources/") + name));
    }
}
