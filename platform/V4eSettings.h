#pragma once
// The H.264 encoder's settings record and its text presets.
//
// Every H.264 encoder of the program is configured through this record: the
// kit defaults, then the global preset, then the level's preset, then the
// fields the encoder sets itself. Presets name fields by key ("rc.kbps = 1200;
// me.flags = 0x1F"); the key table below maps each key to one field, its byte
// width and its scan format. Plain C structures with C linkage, so the record
// can be copied, zeroed and compared byte for byte.

#include <cstdint>

extern "C" {

// The size word every record carries before it is handed to the kit.
enum { V4E_SETTINGS_SIZE = 1984 };

// Result codes of the kit's calls.
enum {
    V4E_OK = 0,
    V4E_ERR_BAD_ARGUMENT = -1,
    V4E_ERR_UNSUPPORTED = -2,
    V4E_ERR_BAD_SETTINGS_SIZE = -3,
    V4E_ERR_NO_MEMORY = -4,
    V4E_ERR_ENCODER = -5,
};

typedef struct v4e_preproc_step_t {
    int32_t type, param0, param1, param2, param3;
} v4e_preproc_step_t;

typedef struct v4e_slice_t {
    int32_t mode, param, i_param, b_param;
} v4e_slice_t;

typedef struct v4e_speed_t {
    int32_t i, p, b, automatic;
} v4e_speed_t;

typedef struct v4e_svc_layer_t {
    int32_t profile_idc, level_idc, extend, frame_width, frame_height, num_mgs_slices;
    uint32_t mgs_coeffs, flags_i, flags_p, flags_b;
    int32_t sym_mode, kbps, max_kbps, qp_intra;
    v4e_slice_t slice;
    v4e_speed_t speed;
    uint8_t vui_aspect_ratio_idc;
    uint16_t vui_sar_width, vui_sar_height;
} v4e_svc_layer_t;

enum { V4E_PREPROC_STEPS = 7, V4E_SVC_LAYERS = 7 };

typedef struct v4e_settings_t {
    int32_t size; // must be V4E_SETTINGS_SIZE

    struct {
        int32_t width, height, colorspace, sample_size, significant_bits;
    } input;

    struct {
        struct {
            int32_t enable, left, top, right, bottom;
        } crop;
        int32_t deinterlace, chroma_format_idc;
        struct {
            int32_t level, skip_luma, skip_chroma;
        } me_denoise;
        v4e_preproc_step_t step[V4E_PREPROC_STEPS];
        int32_t intra_precision;
    } preproc;

    int32_t frame_width, frame_height, bit_depth_luma, bit_depth_chroma, profile_idc, level_idc, sym_mode,
        constrained_intra_pred, poc_type, interlace_mode;
    uint32_t enc_flags, interlace_flags;
    int32_t direct_mode, cpu_disable, chroma_qp_offset, weighted_pred_flag, avc_intra_class, avc_intra_flags;

    struct {
        int32_t keyframes, idr_period, bframes, min_bframes, emulate_b, num_units, time_scale, aud,
            min_intra_period, flags;
    } gop;

    struct {
        int32_t type;
        uint32_t flags;
        int32_t kbps, auto_qp, qp_intra, qp_delta_p, qp_delta_b, qp_min, qp_max, mb_update, qp_modulation,
            scene_detect, vbv_length, initial_cpb_removal_delay, max_kbps, look_ahead, dual_pass_param,
            max_intra_frame_bytes, min_intra_frame_bytes, gop_bytes;
    } rc;

    struct {
        uint32_t subdiv;
        int32_t max_refs, use_idr_long_term;
        uint32_t flags;
        int32_t search_range;
    } me;

    v4e_slice_t slice;

    struct {
        int32_t flag, disable, alpha_c0, beta_c0;
    } deblock;

    struct {
        int32_t pic_timing_flag, film_grain_flag, film_grain_mode, film_grain_luma_noise_level,
            film_grain_luma_max_frequency, film_grain_chroma_noise_level, film_grain_chroma_max_frequency,
            post_filter_flag, post_filter_mode, post_filter_size, frame_packing_flag, frame_packing_type,
            rec_point_flag;
    } sei;

    struct {
        int32_t disable, num_threads, max_raw_frames, max_pict_tasks;
    } mt;

    struct {
        int32_t transform_8x8, second_qp_offset, scaling_matrix;
    } frext;

    v4e_speed_t speed;

    struct {
        uint8_t aspect_ratio_info_present_flag, aspect_ratio_idc;
        uint16_t sar_width, sar_height;
        uint8_t overscan_info_present_flag, overscan_appropriate_flag, video_signal_type_present_flag,
            video_format, video_full_range_flag, colour_description_present_flag, colour_primaries,
            transfer_characteristics, matrix_coefficients, chroma_loc_info_present_flag,
            chroma_sample_loc_type_top_field, chroma_sample_loc_type_bottom_field, timing_info_present_flag,
            fixed_frame_rate_flag, nal_hrd_parameters_present_flag, vcl_hrd_parameters_present_flag,
            low_delay_hrd_flag, pic_struct_present_flag, bitstream_restriction_flag,
            motion_vectors_over_pic_boundaries_flag, max_bytes_per_pic_denom, max_bits_per_mb_denom,
            log2_max_mv_length_vertical, log2_max_mv_length_horizontal, num_reorder_frames,
            max_dec_frame_buffering;
    } vui;

    struct {
        int32_t num_layers, key_picture_period, temporal_mode, multistream_mode, flags;
        v4e_svc_layer_t layer[V4E_SVC_LAYERS];
    } svc;

    struct {
        int32_t enable, initial_expected_loss_percent, total_intra_update_period, intra_update_method,
            full_motion_update_period, fast_motion_update_period, me_region_height_in_mbs;
    } er;

    // Room for fields later kits add; keeps the record at its fixed size.
    uint8_t reserved[V4E_SETTINGS_SIZE - 1300];
} v4e_settings_t;

// Fills every keyed field with the kit's default; the size word is checked,
// not written. 0, or V4E_ERR_BAD_SETTINGS_SIZE when it is not 1984.
int v4e_default_settings(v4e_settings_t *settings);

// Applies preset text (not NUL-terminated; length in bytes) to the record:
// statements end at ';' or a line feed; a key selects the first table row
// whose name it begins; values are scanned with the row's format, then "%d".
// Statements that cannot be used are ignored. 0, or
// V4E_ERR_BAD_SETTINGS_SIZE when the size word is not 1984.
int v4e_buf2settings(v4e_settings_t *settings, const char *text, int length);

// The key table, in the order keys are matched.
typedef struct v4e_settings_key_t {
    const char *name;
    uint16_t offset;   // byte offset of the field in v4e_settings_t
    uint8_t width;     // 1, 2 or 4 bytes
    uint8_t hex;       // scanned as "0x%x" first
    int32_t value;     // the kit's default
} v4e_settings_key_t;

int v4e_settings_key_count(void);
const v4e_settings_key_t *v4e_settings_key(int index);

} // extern "C"

static_assert(sizeof(v4e_settings_t) == V4E_SETTINGS_SIZE, "the settings record has a fixed size");
