/*
 * Declares one typed constant per global settings key, expanded from the single X-macro list
 * QUILLON_GLOBAL_KEYS, along with the row type and accessor of the key table. Each row gives a
 * kind, a key and a default. QUILLON_GKEY_DECLARE pastes the kind onto a per-kind macro, which
 * chooses the constant's C++ type: the Bool, Int, UInt, Double and Text kinds give DefaultedKey
 * constants that carry their default, the three Plain kinds give PlainKey constants, and the five
 * encoded kinds give EncodedKey constants. The per-kind macros are undefined right after the
 * expansion, so they do not reach files that include this header.
 */
#pragma once
// Every key of the "global" section with its kind and the value a read
// writes when the key is missing, in one list. The typed key constants
// (settings::gkey::...) and the key table are both generated from it, so a
// key name or default is written exactly once.
//
// X(kind, key, default):
//   Bool, Int, UInt, Double, Text  typed read; the default is written when missing
//   PlainBool, PlainInt, PlainText  no default: reads give false, 0 or ""
//                                   and create the key element empty
//   Scrambled                       text kept scrambled (named accessors)
//   ScrambledBytes                  byte record kept scrambled by its owner
//   Secret                          kept in the secret store, not in the file
//   Utf8Base64                      standard Base64 of the UTF-8 text
//   Volume                          the volume times 100000

#define QUILLON_GLOBAL_KEYS(X)                                                 \
    /* account, service and start-up */                                        \
    X(Scrambled, user_name, 0)                                                 \
    X(Secret, password, 0)                                                     \
    X(Secret, RefreshToken, 0)                                                 \
    X(Bool, remember_user, true)                                               \
    X(Scrambled, argument_live, 0)                                             \
    X(Scrambled, argument_event, 0)                                            \
    X(Secret, StaticPrimaryPoint, 0)                                           \
    X(Secret, StaticBackupPoint, 0)                                            \
    X(Text, only_use_point, "")                                                \
    X(Utf8Base64, rtmp_harvoly_channel, 0)                                     \
    X(Text, ApiServer, "")                                                     \
    X(Text, OAuthServer, "")                                                   \
    X(PlainText, DApiServer, 0)                                                \
    X(PlainText, DOAuthServer, 0)                                              \
    X(Int, api_call_timeout, 30000)                                            \
    X(Int, image_upload_timeout, 55000)                                        \
    X(Text, SkipUpdate, "")                                                    \
    X(PlainBool, publish_to_test_server, 0)                                    \
    X(Bool, NoAudioWarning, false)                                             \
    X(Text, language_id, "eng")                                                \
    X(Bool, language_selection, false)                                         \
    X(Int, settings_level, 1)                                                  \
    /* broadcast control and limits */                                         \
    X(Bool, rtmp_preview_only, false)                                          \
    X(Bool, show_preview_only_mode, true)                                      \
    X(Int, preview_only_time_limit, 300)                                       \
    X(Bool, rtmp_broadcast_limit, false)                                       \
    X(Int, rtmp_broadcast_time_limit, 0)                                       \
    X(Bool, automatic_restart_on_error, false)                                 \
    X(Bool, restart_stream, true)                                              \
    X(Int, restart_stream_interval, 24)                                        \
    X(Int, encode_only_x_frames, 0)                                            \
    X(Int, start_stop_time_out, 300000)                                        \
    X(Bool, savetofile, true)                                                  \
    X(Bool, record_only_highest, true)                                         \
    X(Bool, autolive, true)                                                    \
    /* RTMP transport */                                                       \
    X(Int, tcp_time_out, 20000)                                                \
    X(Int, rtmp_buffer_size, 524288)                                           \
    X(Int, rtmp_flush_interval, 500)                                           \
    X(Int, rtmp_bandwidth_measure_interval, 2000)                              \
    X(Bool, rtmp_ignore_1935, false)                                           \
    X(Bool, rtmp_ignore_80, false)                                             \
    X(Bool, rtmp_ignore_http, true)                                            \
    X(Bool, rtmp_log, false)                                                   \
    X(Text, rtmp_player_viewer_id, "")                                         \
    X(Text, rtmp_player_dev_key, "")                                           \
    X(Int, reconnect_count, 50)                                                \
    X(Bool, output_render_use, false)                                          \
    /* encoding, adaptation and memory */                                      \
    X(Int, alloc_max_size_mb, 3584)                                            \
    X(Bool, parallel_stream, true)                                             \
    X(Bool, antilag_use, true)                                                 \
    X(Bool, allow_skiping, false)                                              \
    X(Int, device_drop_frame_treshold, 10)                                     \
    X(Int, fps_encoder_drop_affect, 10000)                                     \
    X(Int, fps_encoder_drop_treshold, 25)                                      \
    X(Int, fps_network_drop_affect, 1000)                                      \
    X(Int, fps_network_drop_treshold, 1000)                                    \
    X(Int, muxer_queue_size_drop, 60)                                          \
    X(Int, muxer_queue_size_error_percent, 30)                                 \
    X(Int, muxer_queue_size_max, 300)                                          \
    X(Int, borderresolutionscreen, 10)                                         \
    X(Bool, neverresolutionscreen, false)                                      \
    X(Bool, capture_game, false)                                               \
    X(PlainInt, count_encoder_threads, 0)                                      \
    X(PlainInt, MaxFrameIn, 0)                                                 \
    X(PlainInt, MaxFrameOut, 0)                                                \
    X(Bool, vsoft_time_scale_detect, true)                                     \
    X(PlainInt, UseVsoftAudioTimestamps, 0)                                    \
    X(PlainInt, UseVsoftMp4, 0)                                                \
    X(PlainText, SaveRawAAc, 0)                                                \
    /* local recording */                                                      \
    X(Bool, enableMP4chunks, false)                                            \
    X(Bool, enableMp4Convert, false)                                           \
    X(Bool, file_writer_detect_cfr, true)                                      \
    X(Int, file_writer_skip_audio, 1)                                          \
    X(Bool, file_writer_skip_audio_before_video, false)                        \
    X(Int, file_writer_skip_audio_correction, 920)                             \
    X(Utf8Base64, video_save_folder, 0)                                        \
    X(Text, TsUrlString, "")                                                   \
    X(Text, ts_converter_path, "/usr/bin/ffmpeg")                              \
    /* capture devices and screen capture */                                   \
    X(Text, capture_device, "")                                                \
    X(Bool, capture_webcam, true)                                              \
    X(Bool, device_rate, true)                                                 \
    X(PlainBool, deinterlace, 0)                                               \
    X(Int, deinterlace_method, 0)                                              \
    X(Int, drop_first_bm_frames, 10)                                           \
    X(Bool, BlackMagicSync, true)                                              \
    X(Int, camera_queue_size_limit, 20)                                        \
    X(Int, source_time_out, 30000)                                             \
    X(Bool, source_log, false)                                                 \
    X(Bool, performance_log, false)                                            \
    X(Bool, enable_3d_streaming, false)                                        \
    X(Int, orientation_3d, 1)                                                  \
    X(Int, bmh264_width, 0)                                                    \
    X(Int, bmh264_height, 0)                                                   \
    X(Int, bmh264_video_bitrate, 6000)                                         \
    X(Int, bmh264_audio_bitrate, 128)                                          \
    X(Bool, g_recordcursor, true)                                              \
    X(Bool, g_highlightcursor, true)                                           \
    X(Int, g_highlightsize, 64)                                                \
    X(Int, captureleft, -1)                                                    \
    X(Int, capturetop, -1)                                                     \
    X(Int, capturewidth, 0)                                                    \
    X(Int, captureheight, 0)                                                   \
    X(Bool, start_capture_2nd_mon, false)                                      \
    /* video processing and preview */                                         \
    X(Int, effect_mode, 2)                                                     \
    X(Int, effect_render_mothod, 4)                                            \
    X(Utf8Base64, effect_background_image_path, 0)                             \
    X(Bool, opengl_pbo, true)                                                  \
    X(Bool, async_test_detect, false)                                          \
    X(Bool, camera_auto_crop, true)                                            \
    X(Int, cropping_left, 0)                                                   \
    X(Int, cropping_right, 0)                                                  \
    X(Int, cropping_top, 0)                                                    \
    X(Int, cropping_bottom, 0)                                                 \
    X(Int, InputAspectRatio, 0)                                                \
    X(Bool, keep_ratio, true)                                                  \
    X(Bool, display_prewiev_result, true)                                      \
    X(Bool, display_prewiev_in_win_result, false)                              \
    X(Bool, color_correction_enabled, false)                                   \
    X(Bool, show_color_correction_window, false)                               \
    X(Double, color_general_factor, 1.0)                                       \
    X(Double, color_luma_factor, 1.0)                                          \
    X(Double, color_chroma_factor, 1.0)                                        \
    X(Double, color_chroma_angle_shift, 0.0)                                   \
    /* audio */                                                                \
    X(ScrambledBytes, audio_devices, 0)                                        \
    X(Text, AudioDeviceIDCam, "-1")                                            \
    X(PlainText, AudioDeviceIDScreen, 0)                                       \
    X(Bool, AudioAutoMix, true)                                                \
    X(Bool, AudioMute, false)                                                  \
    X(PlainBool, AudioMuteCam, 0)                                              \
    X(PlainBool, AudioMuteScreen, 0)                                           \
    X(UInt, AudioVolCam, 1000u)                                                \
    X(UInt, AudioVolScreen, 1000u)                                             \
    X(Volume, AudioVolume, 0)                                                  \
    X(PlainBool, AudioMasterVolume, 0)                                         \
    X(Bool, AudioAddNoise, true)                                               \
    X(Int, audio_mono_mode, 0)                                                 \
    X(Int, audio_connect_time_wait, 10)                                        \
    X(Int, AudioMixerChannelTimeOut, 3000)                                     \
    X(Int, AudioMixerTimeRange, 4000)                                          \
    X(Bool, AudioMixerPreview, false)                                          \
    X(Bool, preview_audio, false)                                              \
    X(Int, uvmeter_calibration, 18)                                            \
    X(Int, uvmeter_fall, 140)                                                  \
    X(Int, uvmeter_minimum, -90)                                               \
    X(Int, uvmeter_ovr_treshold, 50)                                           \
    /* interface and diagnostics */                                            \
    X(Bool, alwaysOnTop, false)                                                \
    X(Bool, minimizeOnStart, false)                                            \
    X(Bool, menucrashitem, false)                                              \
    X(Bool, display_debug_info, false)                                         \
    X(Bool, display_debug_stats, false)                                        \
    X(Text, image_debug_folder, "")                                            \
    X(PlainBool, show_corvel_promo, 0)                                         \
    /* failure flags of start-up */                                            \
    X(Bool, directx10_crash_fail, false)                                       \
    X(Bool, directx10_render_crash_fail, false)                                \
    X(Bool, directx9_crash_fail, false)                                        \
    X(Bool, opengl_crash_fail, false)                                          \
    X(Bool, mac_cgdisplay_crash_fail, false)                                   \
    X(Text, WebSite, "https://www.tolvane.com")                                \
    X(Text, ContentServer, "https://content.tolvane.com")                      \
    X(Text, DefaultApiServer, "https://api.tolvane.com")                       \
    X(Text, DefaultOAuthServer, "https://oauth.tolvane.com")                   \
    X(Text, IpCheckServer, "https://ip.tolvane.com")                           \
    X(Text, ShortLinkServer, "https://tlv.ms")                                 \
    X(Text, AnalyticsServer, "https://api.mixpanel.com")                       \
    X(Text, mixpanel_token, "c0e9a2b7f3d18e6a94b0c7d2e5f81a3c")                \
    X(Text, oauth_client_id, "Xk7mTq2LwPz9HvNc4JdRb8YsFg3KeUa6")               \
    X(Text, oauth_client_secret, "Hf4ZoWc8Tn1VyMq6BsLx5DgAp9Jr2KeQ")           \
    X(Text, cached_login_user, "Tolvane")                                      \
    X(Text, cached_login_password, "WinterCanalsGlowRed")

#include <string>
#include <vector>

namespace settings {
namespace gkey {

// Mirrors the kind column of the list one to one, so a KeyInfo row can record how its key is
// stored. A new kind in the list needs a member here and a QUILLON_GKEY_ macro below, or the paste
// in QUILLON_GKEY_DECLARE names an undefined macro and the expansion fails to compile.
enum class Kind {
    // Bool rows become DefaultedKey<bool>; for example, remember_user carries true.
    Bool,
    // Int rows become DefaultedKey<int>. Negative defaults such as uvmeter_minimum at -90 and
    // captureleft at -1 fit because the type is signed.
    Int,
    // UInt rows become DefaultedKey<unsigned int>, and the list writes their defaults with a u
    // suffix, as in AudioVolCam 1000u.
    UInt,
    // Double rows become DefaultedKey<double>; the four color rows use defaults of 1.0 and 0.0.
    Double,
    // Text rows become DefaultedKey<const char *> pointing at the list's string literal. The
    // literal has static storage, so the constexpr pointer stays valid for the whole program.
    Text,
    // PlainBool rows become PlainKey<bool>; their third column is 0 and the macro drops it.
    PlainBool,
    // PlainInt rows become PlainKey<int>, and the third column is dropped in the same way.
    PlainInt,
    // PlainText rows become PlainKey<PlainText>, tagged with the empty struct below because no
    // value of that type is held.
    PlainText,
    // This kind and the four after it all become the same EncodedKey type, so only the Kind value,
    // not the C++ type, tells them apart.
    Scrambled,
    // audio_devices is the only row of this kind.
    ScrambledBytes,
    // Four rows use this kind: password, RefreshToken and the two static points.
    Secret,
    // Three rows use this kind: the channel, the save folder and the background image path.
    Utf8Base64,
    // AudioVolume is the only row of this kind.
    Volume,
};

// A key whose typed read writes def when the key is missing.
template <class T>
struct DefaultedKey {
    // The key as spelled in the list, produced by #key, so it always matches the constant's own
    // identifier.
    const char *name;
    // The default as type T. Every DefaultedKey is declared constexpr, so it can be used in
    // constant expressions.
    T def;
};
// A key read without a default (false, 0 or "" when missing).
template <class T>
struct PlainKey {
    // Holds only the name. T records the value type for the typed read, and no default is kept.
    const char *name;
};
// A key with its own encoding, read through GlobalSettings' named accessors.
struct EncodedKey {
    // Holds only the name; the kind, and with it the encoding, is not part of the type.
    const char *name;
};

// An empty tag type for PlainKey<PlainText> that tells text reads apart from PlainKey<bool> and
// PlainKey<int> at compile time.
struct PlainText {};

// Each constant is inline constexpr, so including this header in many translation units gives one
// shared object per key without a separate definition file.
#define QUILLON_GKEY_Bool(key, def) inline constexpr DefaultedKey<bool> key{#key, def};
#define QUILLON_GKEY_Int(key, def) inline constexpr DefaultedKey<int> key{#key, def};
#define QUILLON_GKEY_UInt(key, def) inline constexpr DefaultedKey<unsigned int> key{#key, def};
#define QUILLON_GKEY_Double(key, def) inline constexpr DefaultedKey<double> key{#key, def};
// The Text default is the list's literal itself; ts_converter_path, for example, points at its
// path literal.
#define QUILLON_GKEY_Text(key, def) inline constexpr DefaultedKey<const char *> key{#key, def};
// The Plain macros accept def and ignore it, so every row keeps the same three columns.
#define QUILLON_GKEY_PlainBool(key, def) inline constexpr PlainKey<bool> key{#key};
#define QUILLON_GKEY_PlainInt(key, def) inline constexpr PlainKey<int> key{#key};
#define QUILLON_GKEY_PlainText(key, def) inline constexpr PlainKey<PlainText> key{#key};
// All five encoded kinds map to EncodedKey, so their third column, which is 0 in every such row,
// is dropped.
#define QUILLON_GKEY_Scrambled(key, def) inline constexpr EncodedKey key{#key};
#define QUILLON_GKEY_ScrambledBytes(key, def) inline constexpr EncodedKey key{#key};
#define QUILLON_GKEY_Secret(key, def) inline constexpr EncodedKey key{#key};
#define QUILLON_GKEY_Utf8Base64(key, def) inline constexpr EncodedKey key{#key};
#define QUILLON_GKEY_Volume(key, def) inline constexpr EncodedKey key{#key};
// Token pasting picks the macro by kind. X(Int, tcp_time_out, 20000) becomes
// QUILLON_GKEY_Int(tcp_time_out, 20000), which becomes inline constexpr DefaultedKey<int>
// tcp_time_out{"tcp_time_out", 20000};.
#define QUILLON_GKEY_DECLARE(kind, key, def) QUILLON_GKEY_##kind(key, def)

// Expands to one constant per row inside settings::gkey. Two rows with the same key would be a
// redefinition and fail to compile, which keeps key names unique.
QUILLON_GLOBAL_KEYS(QUILLON_GKEY_DECLARE)

#undef QUILLON_GKEY_DECLARE
#undef QUILLON_GKEY_Bool
#undef QUILLON_GKEY_Int
#undef QUILLON_GKEY_UInt
#undef QUILLON_GKEY_Double
#undef QUILLON_GKEY_Text
#undef QUILLON_GKEY_PlainBool
#undef QUILLON_GKEY_PlainInt
#undef QUILLON_GKEY_PlainText
#undef QUILLON_GKEY_Scrambled
#undef QUILLON_GKEY_ScrambledBytes
#undef QUILLON_GKEY_Secret
#undef QUILLON_GKEY_Utf8Base64
#undef QUILLON_GKEY_Volume

// One row of the key table: name, kind and the stored text a read writes
// when the key is missing (hasDefault false for kinds that write nothing).
struct KeyInfo {
    // The same spelling as the name of the matching gkey constant.
    const char *name;
    // The kind from the list's first column, which keeps the encoding information the EncodedKey
    // type drops.
    Kind kind;
    // Tells whether defaultText is a value to write, so read it before using defaultText.
    bool hasDefault;
    // The default as text, so rows of every value type share one field; a Bool, Int, UInt or
    // Double default has to be turned into text to fit here.
    std::string defaultText;
};

// Every key of the list above, in list order.
const std::vector<KeyInfo> &KeyTable();

} // namespace gkey
} // namespace settings
