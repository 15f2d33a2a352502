/*
 * Maps preset text onto the fixed-size H.264 settings record through a table of named keys, each
 * holding a field's byte offset, width, scan format and default. The table is built once, on the
 * first call of Rows(), by walking a zeroed template record. v4e_default_settings writes every
 * row's default through Store. v4e_buf2settings splits the text into statements, resolves each key
 * with FindKey and stores the scanned value the same way. Table order decides which row a
 * shortened key selects, so inserting a row can change what existing presets set.
 */
#include "platform/V4eSettings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns the key's name string; key.name is pointed at it only after the whole table is built.
struct KeyRow {
    std::string name;
    v4e_settings_key_t key;
};

// Builds the key table once, in match order. Offsets are taken from a
// template record so nested arrays need no offsetof with a variable index.
class KeyTable
{
public:
    KeyTable() { Build(); }
    const std::vector<KeyRow> &Rows() const { return m_rows; }

private:
    // Records one field: its offset is the distance of the field's address from the start of m_t,
    // so nested members such as t.svc.layer[3].kbps need no offsetof. A row given no default gets
    // 0, which v4e_default_settings then writes into that field.
    template <class Field>
    void Add(const std::string &name, const Field &field, int32_t value = 0, bool hex = false)
    {
        // Store copies key.width bytes out of a uint32_t, so only these widths can be stored.
        static_assert(sizeof(Field) == 1 || sizeof(Field) == 2 || sizeof(Field) == 4);
        // The record is 1984 bytes, so the offset fits the uint16_t column.
        const auto offset = reinterpret_cast<const char *>(&field) - reinterpret_cast<const char *>(&m_t);
        m_rows.push_back({name, {nullptr, uint16_t(offset), uint8_t(sizeof(Field)), uint8_t(hex), value}});
    }

    void Build();

    // Only the addresses of its members are used; its values are never read.
    v4e_settings_t m_t{};
    std::vector<KeyRow> m_rows;
};

void KeyTable::Build()
{
    // Every Add below takes its field through this const reference, so each call reads like the
    // key's field path.
    const v4e_settings_t &t = m_t;
    const bool hex = true;

    Add("input.width", t.input.width, 720);
    Add("input.height", t.input.height, 480);
    Add("input.colorspace", t.input.colorspace, 0);
    Add("input.sample_size", t.input.sample_size, 8);
    Add("input.significant_bits", t.input.significant_bits, 8);

    Add("preproc.crop.enable", t.preproc.crop.enable);
    Add("preproc.crop.left", t.preproc.crop.left);
    Add("preproc.crop.top", t.preproc.crop.top);
    Add("preproc.crop.right", t.preproc.crop.right);
    Add("preproc.crop.bottom", t.preproc.crop.bottom);
    Add("preproc.deinterlace", t.preproc.deinterlace);
    Add("preproc.chroma_format_idc", t.preproc.chroma_format_idc, 1);
    Add("preproc.me_denoise.level", t.preproc.me_denoise.level);
    Add("preproc.me_denoise.skip_luma", t.preproc.me_denoise.skip_luma);
    Add("preproc.me_denoise.skip_chroma", t.preproc.me_denoise.skip_chroma);
    // Gives keys preproc.step[0].type through preproc.step[6].param3, five per step, in step
    // order.
    for (int k = 0; k < V4E_PREPROC_STEPS; ++k) {
        const std::string p = "preproc.step[" + std::to_string(k) + "].";
        const v4e_preproc_step_t &s = t.preproc.step[k];
        Add(p + "type", s.type);
        Add(p + "param0", s.param0);
        Add(p + "param1", s.param1);
        Add(p + "param2", s.param2);
        Add(p + "param3", s.param3);
    }
    Add("preproc.intra_precision", t.preproc.intra_precision);

    Add("frame_width", t.frame_width);
    Add("frame_height", t.frame_height);
    Add("bit_depth_luma", t.bit_depth_luma, 8);
    Add("bit_depth_chroma", t.bit_depth_chroma, 8);
    Add("profile_idc", t.profile_idc, 77);
    Add("level_idc", t.level_idc, 32);
    Add("sym_mode", t.sym_mode);
    Add("constrained_intra_pred", t.constrained_intra_pred);
    Add("poc_type", t.poc_type);
    Add("interlace_mode", t.interlace_mode);
    Add("enc_flags", t.enc_flags, 0, hex);
    Add("interlace_flags", t.interlace_flags, 0, hex);
    Add("direct_mode", t.direct_mode);
    Add("cpu_disable", t.cpu_disable);
    Add("chroma_qp_offset", t.chroma_qp_offset);
    Add("weighted_pred_flag", t.weighted_pred_flag);
    Add("avc_intra_class", t.avc_intra_class);
    Add("avc_intra_flags", t.avc_intra_flags);

    Add("gop.keyframes", t.gop.keyframes, 30);
    Add("gop.idr_period", t.gop.idr_period, 1);
    Add("gop.bframes", t.gop.bframes, 2);
    Add("gop.min_bframes", t.gop.min_bframes);
    Add("gop.emulate_b", t.gop.emulate_b);
    Add("gop.num_units", t.gop.num_units, 1000);
    Add("gop.time_scale", t.gop.time_scale, 60000);
    Add("gop.aud", t.gop.aud);
    Add("gop.min_intra_period", t.gop.min_intra_period);
    Add("gop.flags", t.gop.flags);

    Add("rc.type", t.rc.type);
    Add("rc.flags", t.rc.flags, 0, hex);
    Add("rc.kbps", t.rc.kbps, 0);
    Add("rc.auto_qp", t.rc.auto_qp);
    Add("rc.qp_intra", t.rc.qp_intra, 26);
    Add("rc.qp_delta_p", t.rc.qp_delta_p, 2);
    Add("rc.qp_delta_b", t.rc.qp_delta_b, 4);
    Add("rc.qp_min", t.rc.qp_min, 10);
    Add("rc.qp_max", t.rc.qp_max, 51);
    Add("rc.mb_update", t.rc.mb_update);
    Add("rc.qp_modulation", t.rc.qp_modulation);
    Add("rc.scene_detect", t.rc.scene_detect);
    Add("rc.vbv_length", t.rc.vbv_length, 1000);
    Add("rc.initial_cpb_removal_delay", t.rc.initial_cpb_removal_delay);
    Add("rc.max_kbps", t.rc.max_kbps, 0);
    Add("rc.look_ahead", t.rc.look_ahead);
    Add("rc.dual_pass_param", t.rc.dual_pass_param);
    Add("rc.max_intra_frame_bytes", t.rc.max_intra_frame_bytes);
    Add("rc.min_intra_frame_bytes", t.rc.min_intra_frame_bytes);
    Add("rc.gop_bytes", t.rc.gop_bytes);

    Add("me.subdiv", t.me.subdiv, 0, hex);
    Add("me.max_refs", t.me.max_refs, 1);
    Add("me.use_idr_long_term", t.me.use_idr_long_term);
    Add("me.flags", t.me.flags, 0, hex);
    Add("me.search_range", t.me.search_range, 16);

    Add("slice.mode", t.slice.mode);
    Add("slice.param", t.slice.param);
    Add("slice.i_param", t.slice.i_param);
    Add("slice.b_param", t.slice.b_param);

    Add("deblock.flag", t.deblock.flag, 1);
    Add("deblock.disable", t.deblock.disable);
    Add("deblock.alpha_c0", t.deblock.alpha_c0);
    Add("deblock.beta_c0", t.deblock.beta_c0);

    Add("sei.pic_timing_flag", t.sei.pic_timing_flag);
    Add("sei.film_grain_flag", t.sei.film_grain_flag);
    Add("sei.film_grain_mode", t.sei.film_grain_mode);
    Add("sei.film_grain_luma_noise_level", t.sei.film_grain_luma_noise_level);
    Add("sei.film_grain_luma_max_frequency", t.sei.film_grain_luma_max_frequency);
    Add("sei.film_grain_chroma_noise_level", t.sei.film_grain_chroma_noise_level);
    Add("sei.film_grain_chroma_max_frequency", t.sei.film_grain_chroma_max_frequency);
    Add("sei.post_filter_flag", t.sei.post_filter_flag);
    Add("sei.post_filter_mode", t.sei.post_filter_mode);
    Add("sei.post_filter_size", t.sei.post_filter_size);
    Add("sei.frame_packing_flag", t.sei.frame_packing_flag);
    Add("sei.frame_packing_type", t.sei.frame_packing_type);
    Add("sei.rec_point_flag", t.sei.rec_point_flag);

    Add("mt.disable", t.mt.disable, 0);
    Add("mt.num_threads", t.mt.num_threads, 0);
    Add("mt.max_raw_frames", t.mt.max_raw_frames);
    Add("mt.max_pict_tasks", t.mt.max_pict_tasks);

    Add("frext.transform_8x8", t.frext.transform_8x8);
    Add("frext.second_qp_offset", t.frext.second_qp_offset);
    Add("frext.scaling_matrix", t.frext.scaling_matrix);

    Add("speed.i", t.speed.i, 4);
    Add("speed.p", t.speed.p, 4);
    Add("speed.b", t.speed.b, 4);
    Add("speed.automatic", t.speed.automatic);

    Add("vui.aspect_ratio_info_present_flag", t.vui.aspect_ratio_info_present_flag);
    Add("vui.aspect_ratio_idc", t.vui.aspect_ratio_idc);
    Add("vui.sar_width", t.vui.sar_width);
    Add("vui.sar_height", t.vui.sar_height);
    Add("vui.overscan_info_present_flag", t.vui.overscan_info_present_flag);
    Add("vui.overscan_appropriate_flag", t.vui.overscan_appropriate_flag);
    Add("vui.video_signal_type_present_flag", t.vui.video_signal_type_present_flag);
    Add("vui.video_format", t.vui.video_format, 5);
    Add("vui.video_full_range_flag", t.vui.video_full_range_flag);
    Add("vui.colour_description_present_flag", t.vui.colour_description_present_flag);
    Add("vui.colour_primaries", t.vui.colour_primaries, 2);
    Add("vui.transfer_characteristics", t.vui.transfer_characteristics, 2);
    Add("vui.matrix_coefficients", t.vui.matrix_coefficients, 2);
    Add("vui.chroma_loc_info_present_flag", t.vui.chroma_loc_info_present_flag);
    Add("vui.chroma_sample_loc_type_top_field", t.vui.chroma_sample_loc_type_top_field);
    Add("vui.chroma_sample_loc_type_bottom_field", t.vui.chroma_sample_loc_type_bottom_field);
    Add("vui.timing_info_present_flag", t.vui.timing_info_present_flag);
    Add("vui.fixed_frame_rate_flag", t.vui.fixed_frame_rate_flag);
    Add("vui.nal_hrd_parameters_present_flag", t.vui.nal_hrd_parameters_present_flag);
    Add("vui.vcl_hrd_parameters_present_flag", t.vui.vcl_hrd_parameters_present_flag);
    Add("vui.low_delay_hrd_flag", t.vui.low_delay_hrd_flag);
    Add("vui.pic_struct_present_flag", t.vui.pic_struct_present_flag);
    Add("vui.bitstream_restriction_flag", t.vui.bitstream_restriction_flag);
    Add("vui.motion_vectors_over_pic_boundaries_flag", t.vui.motion_vectors_over_pic_boundaries_flag);
    Add("vui.max_bytes_per_pic_denom", t.vui.max_bytes_per_pic_denom);
    Add("vui.max_bits_per_mb_denom", t.vui.max_bits_per_mb_denom);
    Add("vui.log2_max_mv_length_vertical", t.vui.log2_max_mv_length_vertical);
    Add("vui.log2_max_mv_length_horizontal", t.vui.log2_max_mv_length_horizontal);
    Add("vui.num_reorder_frames", t.vui.num_reorder_frames);
    Add("vui.max_dec_frame_buffering", t.vui.max_dec_frame_buffering);

    Add("svc.num_layers", t.svc.num_layers, 0);
    Add("svc.key_picture_period", t.svc.key_picture_period);
    Add("svc.temporal_mode", t.svc.temporal_mode);
    Add("svc.multistream_mode", t.svc.multistream_mode, 0);
    Add("svc.flags", t.svc.flags);
    // Same pattern for the layers, e.g. svc.layer[2].kbps; each layer defaults to profile 86 and
    // level 41.
    for (int k = 0; k < V4E_SVC_LAYERS; ++k) {
        const std::string p = "svc.layer[" + std::to_string(k) + "].";
        const v4e_svc_layer_t &l = t.svc.layer[k];
        Add(p + "profile_idc", l.profile_idc, 86);
        Add(p + "level_idc", l.level_idc, 41);
        Add(p + "extend", l.extend);
        Add(p + "frame_width", l.frame_width, 0);
        Add(p + "frame_height", l.frame_height, 0);
        Add(p + "num_mgs_slices", l.num_mgs_slices);
        Add(p + "mgs_coeffs", l.mgs_coeffs, 0, hex);
        Add(p + "flags_i", l.flags_i, 0, hex);
        Add(p + "flags_p", l.flags_p, 0, hex);
        Add(p + "flags_b", l.flags_b, 0, hex);
        Add(p + "sym_mode", l.sym_mode);
        Add(p + "kbps", l.kbps, 0);
        Add(p + "max_kbps", l.max_kbps, 0);
        Add(p + "qp_intra", l.qp_intra);
        Add(p + "slice.mode", l.slice.mode);
        Add(p + "slice.param", l.slice.param);
        Add(p + "slice.i_param", l.slice.i_param);
        Add(p + "slice.b_param", l.slice.b_param);
        Add(p + "speed.i", l.speed.i, 4);
        Add(p + "speed.p", l.speed.p, 4);
        Add(p + "speed.b", l.speed.b, 4);
        Add(p + "speed.automatic", l.speed.automatic);
        Add(p + "vui_aspect_ratio_idc", l.vui_aspect_ratio_idc);
        Add(p + "vui_sar_width", l.vui_sar_width);
        Add(p + "vui_sar_height", l.vui_sar_height);
    }

    Add("er.enable", t.er.enable);
    Add("er.initial_expected_loss_percent", t.er.initial_expected_loss_percent);
    Add("er.total_intra_update_period", t.er.total_intra_update_period);
    Add("er.intra_update_method", t.er.intra_update_method);
    Add("er.full_motion_update_period", t.er.full_motion_update_period);
    Add("er.fast_motion_update_period", t.er.fast_motion_update_period);
    Add("er.me_region_height_in_mbs", t.er.me_region_height_in_mbs);

    // Done last because push_back may reallocate m_rows and move the strings, so a c_str() pointer
    // taken earlier would no longer point at the row's name.
    for (KeyRow &row : m_rows)
        row.key.name = row.name.c_str();
}

// A function-local static, so the table is built on the first call from any entry point and its
// row addresses stay fixed for the program's life.
const std::vector<KeyRow> &Rows()
{
    static const KeyTable table;
    return table.Rows();
}

// Writes the low key.width bytes of value at the field's offset; e.g. 300 into a 1-byte vui field
// stores 44 (0x12C keeps 0x2C), and -2 cast to uint32_t fills a 4-byte field with -2 again.
void Store(v4e_settings_t *settings, const v4e_settings_key_t &key, uint32_t value)
{
    // Little-endian machine: the field keeps the value's low bytes.
    std::memcpy(reinterpret_cast<char *>(settings) + key.offset, &value, key.width);
}

// Matches by prefix: a row is selected when its name begins with the given text, and the first
// such row in table order wins; e.g. "rc.qp" selects rc.qp_intra, while text longer than a name
// never matches that name.
const v4e_settings_key_t *FindKey(const char *key, size_t length)
{
    // Without this, an empty key would match the first row, input.width, since a zero-length
    // comparison is equal.
    if (length == 0)
        return nullptr;
    for (const KeyRow &row : Rows())
        if (row.name.compare(0, length, key, length) == 0)
            return &row.key;
    return nullptr;
}

// Bytes that end a value; the key itself stops only at a space or '='.
bool IsValueEnd(char c) { return c == ' ' || c == '=' || c == ';' || c == '\n'; }

// One statement, without its terminator.
void ApplyStatement(v4e_settings_t *settings, const char *s, size_t length)
{
    // Leading spaces and '=' are skipped, so "  rc.kbps=1200", "rc.kbps 1200" and "rc.kbps = 1200"
    // read alike.
    size_t i = 0;
    while (i < length && (s[i] == ' ' || s[i] == '='))
        ++i;
    const size_t keyBegin = i;
    while (i < length && s[i] != ' ' && s[i] != '=')
        ++i;
    // An unknown key drops the whole statement and leaves the record unchanged.
    const v4e_settings_key_t *key = FindKey(s + keyBegin, i - keyBegin);
    if (!key)
        return;
    // A value stops at the next space or '=', and the rest of the statement is never read; e.g.
    // "rc.kbps = 1200 999" stores 1200.
    while (i < length && IsValueEnd(s[i]))
        ++i;
    const size_t valueBegin = i;
    while (i < length && !IsValueEnd(s[i]))
        ++i;
    const size_t valueLength = i - valueBegin;
    // Only values of 1 to 39 characters are kept, so the copy plus its terminator fits value[40].
    if (valueLength == 0 || valueLength > 39)
        return;

    char value[40];
    std::memcpy(value, s + valueBegin, valueLength);
    value[valueLength] = '\0';

    unsigned int hexValue = 0;
    int decimal = 0;
    // Hex rows try "0x%x" first; text without the 0x prefix falls through to "%d", so "31" stores
    // 31 either way. On a row without the hex flag, "0x1F" scans as 0 under "%d" and 0 is stored;
    // text neither format reads, such as "on", stores nothing.
    if (key->hex && std::sscanf(value, "0x%x", &hexValue) == 1)
        Store(settings, *key, hexValue);
    else if (std::sscanf(value, "%d", &decimal) == 1)
        Store(settings, *key, uint32_t(decimal));
}

} // namespace

extern "C" {

// Checks the size word before writing, then stores every row's default; the size word and the
// reserved bytes keep what they held.
int v4e_default_settings(v4e_settings_t *settings)
{
    if (!settings)
        return V4E_ERR_BAD_ARGUMENT;
    if (settings->size != V4E_SETTINGS_SIZE)
        return V4E_ERR_BAD_SETTINGS_SIZE;
    for (const KeyRow &row : Rows())
        Store(settings, row.key, uint32_t(row.key.value));
    return V4E_OK;
}

// Negative lengths and null text with bytes are refused before the size check; a length of 0
// returns V4E_OK with the record untouched.
int v4e_buf2settings(v4e_settings_t *settings, const char *text, int length)
{
    if (!settings || (!text && length > 0) || length < 0)
        return V4E_ERR_BAD_ARGUMENT;
    if (settings->size != V4E_SETTINGS_SIZE)
        return V4E_ERR_BAD_SETTINGS_SIZE;
    size_t begin = 0;
    const size_t end = size_t(length);
    while (begin < end) {
        size_t stop = begin;
        // A statement ends at ';' or '\n'; the last one may run to the end of the text without a
        // terminator.
        while (stop < end && text[stop] != ';' && text[stop] != '\n')
            ++stop;
        // Empty statements, as from ";;" or blank lines, are skipped.
        if (stop > begin)
            ApplyStatement(settings, text + begin, stop - begin);
        // Steps over the terminator; after a final unterminated statement begin becomes end + 1,
        // and the loop stops.
        begin = stop + 1;
    }
    return V4E_OK;
}

// The first call from any entry point builds the table.
int v4e_settings_key_count(void) { return int(Rows().size()); }

const v4e_settings_key_t *v4e_settings_key(int index)
{
    // Valid indices run from 0 to count - 1; the returned pointer stays valid for the program's
    // life since the table is never rebuilt.
    if (index < 0 || index >= v4e_settings_key_count())
        return nullptr;
    return &Rows()[size_t(index)].key;
}

} // extern "C"
