// bench-libs: Codec PkgConfig::X264BENCH
// The H.264 encoder against libx264 called directly with the same settings
// (720p, veryfast, zero latency, one thread), and three profiles in one
// encoder against the three single encodes. "allocs/frame" counts heap
// allocations per picture once warm, the picture's own packet included.

#include "Codec/H264vSoftsEncoder.h"
#include "Control/VideoFrame.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"

#include "CountAllocations.h"
#include "CountingSink.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

extern "C" {
#include <x264.h>
}


namespace {

constexpr int kFrames = 16; // distinct pictures cycled through

// Pictures of a moving pattern, each in its own shared buffer.
std::vector<std::unique_ptr<VideoFrame>> MakePictures(int w, int h)
{
    std::vector<std::unique_ptr<VideoFrame>> pictures;
    // Planar 4:2:0 size: a full-size luma plane plus two quarter-size chroma planes, so 1280x720
    // gives 921600 + 2 × 230400 = 1382400 bytes.
    const unsigned size = unsigned(w * h * 3 / 2);
    for (int n = 0; n < kFrames; ++n) {
        auto f = std::make_unique<VideoFrame>(size, unsigned(n), true);
        uint8_t *y = f->GetData();
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                y[r * w + c] = uint8_t((r * 3 + c + 8 * n) ^ (c >> 3));
        // One loop fills both chroma planes (w*h/2 bytes) with values from 128 to 159, stepping
        // every 32 bytes and offset by the picture number.
        for (int i = 0; i < w * h / 2; ++i)
            y[w * h + i] = uint8_t(128 + ((i >> 5) + n) % 32);
        f->SetSize(size);
        f->m_format = VideoFrame::YUV12;
        f->m_width = w;
        f->m_height = h;
        pictures.push_back(std::move(f));
    }
    return pictures;
}

// Presets for the benchmark: veryfast (speed 4), no scene cuts.
class BenchPresets
{
public:
    BenchPresets()
    {
        Write("v4enc_global.cfg", "rc.scene_detect = 0\n");
        Write("v4enc_hd.cfg", "rc.kbps = 3000\nrc.max_kbps = 4000\nprofile_idc = 77\nspeed.i = 4\nspeed.p = 4\n");
        // The two files are written first, then the settings object is made on the directory path,
        // with a trailing slash, and made current.
        m_settings = std::make_unique<settings::HarvolySettings>(m_dir.path() + "/");
        SetSettingsObject(m_settings.get());
    }
    // The destructor body runs before the members are destroyed, so the current settings object is
    // cleared before m_settings is freed. m_settings is destroyed before m_dir, so the temporary
    // directory is removed last.
    ~BenchPresets() { SetSettingsObject(nullptr); }

private:
    void Write(const char *name, const char *text)
    {
        QFile f(m_dir.filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
    QTemporaryDir m_dir;
    std::unique_ptr<settings::HarvolySettings> m_settings;
};

H264vSoftsEncoderProfileInfo Profile(int w, int h, int kbps, bool main)
{
    H264vSoftsEncoderProfileInfo p;
    p.level = settings::SETTINGS_LEVEL_HD;
    p.width = w;
    p.height = h;
    p.bitrate = kbps;
    // Integer arithmetic: 3000 gives 4000, 1500 gives 2000, and 800 gives 1066.
    p.max_bitrate = kbps * 4 / 3;
    p.speed_i = p.speed_p = 4;
    p.profile_idc = 77;
    p.main = main;
    return p;
}

void RunOurs(benchmark::State &state, int w, int h, const std::vector<H264vSoftsEncoderProfileInfo> &profiles)
{
    BenchPresets presets;
    const auto pictures = MakePictures(w, h);
    CommandTarget owner(nullptr, "Encoder", false);
    CountingSink sink;
    // The owner is connected to the counting sink on pin 0, and each EncodeFrame call is given the
    // owner.
    owner.ConnectTo(sink, 0, 0);
    H264vSoftsEncoder enc;
    enc.SetVideoSettings(w, h, 30.0, 3000, 4000, 0, 90, 1, false, false);
    enc.setProfiles(profiles);
    if (enc.Initialize() != 0) {
        state.SkipWithError("Initialize failed");
        return;
    }
    long n = 0;
    long refused = 0;
    // Each call copies picture n % kFrames into a new VideoFrame, so picture 17 reuses picture 1.
    // That copy is counted in allocs/frame.
    auto submit = [&] {
        auto *picture = new VideoFrame(*pictures[size_t(n % kFrames)]);
        // Creation times advance by 1000/30 ms per picture, so picture 3 is stamped 100 ms.
        picture->SetCreationTime(double(n) * 1000.0 / 30.0);
        if (!enc.EncodeFrame(picture, &owner))
            ++refused;
        ++n;
    };
    for (int i = 0; i < 30; ++i)
        submit(); // warm up
    // Counting starts after the 30 warm-up pictures, so allocations made while they were encoded
    // are left out.
    const long before = AllocationCount().load();
    for (auto _ : state)
        submit();
    state.counters["allocs/frame"] = double(AllocationCount().load() - before) / double(state.iterations());
    enc.Destroy();
    // A refused picture costs nothing to encode: the time would be too low.
    if (refused != 0)
        state.SkipWithError("the encoder refused pictures");
}

void BM_Ours_720p(benchmark::State &state) { RunOurs(state, 1280, 720, {Profile(1280, 720, 3000, true)}); }
void BM_Ours_480p(benchmark::State &state) { RunOurs(state, 854, 480, {Profile(854, 480, 1500, true)}); }
void BM_Ours_360p(benchmark::State &state) { RunOurs(state, 640, 360, {Profile(640, 360, 800, true)}); }
// The input stays 1280x720 while three profiles are requested, with only the 720p one marked main.
void BM_Ours_ThreeProfiles(benchmark::State &state)
{
    RunOurs(state, 1280, 720,
            {Profile(640, 360, 800, false), Profile(854, 480, 1500, false), Profile(1280, 720, 3000, true)});
}

// libx264 alone, set up as the kit sets it for the 720p run.
void BM_X264Direct_720p(benchmark::State &state)
{
    const int w = 1280, h = 720;
    const auto pictures = MakePictures(w, h);
    x264_param_t p;
    x264_param_default_preset(&p, "veryfast", "zerolatency");
    p.i_csp = X264_CSP_I420;
    p.i_width = w;
    p.i_height = h;
    p.i_threads = 1;
    p.b_deterministic = 1;
    // 9000000 / 300000 gives 30 fps.
    p.i_fps_num = 9000000;
    p.i_fps_den = 300000;
    p.b_vfr_input = 0;
    p.i_keyint_max = 90;
    p.i_scenecut_threshold = 0;
    p.i_bframe = 0;
    // Headers are repeated in the stream, and with annexb off the NAL units are not written in
    // Annex B form.
    p.b_repeat_headers = 1;
    p.b_annexb = 0;
    p.rc.i_rc_method = X264_RC_ABR;
    p.rc.i_bitrate = 3000;
    p.rc.i_vbv_max_bitrate = 4000;
    p.rc.i_vbv_buffer_size = 4000;
    p.b_cabac = 1;
    p.i_log_level = X264_LOG_NONE;
    // The profile is applied after the fields above are set, so it sees the values they already
    // hold.
    x264_param_apply_profile(&p, "main");
    x264_t *enc = x264_encoder_open(&p);
    if (!enc) {
        state.SkipWithError("x264 did not open");
        return;
    }
    long n = 0;
    bool failed = false;
    auto submit = [&] {
        const VideoFrame &f = *pictures[size_t(n % kFrames)];
        x264_picture_t in, out;
        x264_picture_init(&in);
        in.img.i_csp = X264_CSP_I420;
        in.img.i_plane = 3;
        in.img.plane[0] = f.GetData();
        // Plane offsets for 1280x720: U starts at 921600 and V at 921600 × 5/4 = 1152000.
        in.img.plane[1] = f.GetData() + w * h;
        in.img.plane[2] = f.GetData() + w * h * 5 / 4;
        in.img.i_stride[0] = w;
        in.img.i_stride[1] = in.img.i_stride[2] = w / 2;
        in.i_pts = n++;
        x264_nal_t *nals = nullptr;
        int count = 0;
        const int bytes = x264_encoder_encode(enc, &nals, &count, &in, &out);
        // A negative return marks failure, and the flag stays set once true so one bad picture
        // skips the whole run.
        failed = failed || bytes < 0;
        benchmark::DoNotOptimize(bytes);
    };
    for (int i = 0; i < 30; ++i)
        submit();
    // Unlike RunOurs, this loop does not count allocations, so this run reports no allocs/frame
    // counter.
    for (auto _ : state)
        submit();
    x264_encoder_close(enc);
    if (failed)
        state.SkipWithError("x264 failed to encode a picture");
}

} // namespace

// The 720p and three-profile runs get a longer minimum time than the 480p and 360p runs.
BENCHMARK(BM_X264Direct_720p)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Ours_720p)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Ours_480p)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Ours_360p)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Ours_ThreeProfiles)->Unit(benchmark::kMillisecond)->MinTime(3.0);
