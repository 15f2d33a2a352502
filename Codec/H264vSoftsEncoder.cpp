/*
 * Drives the codec kit's H.264 encoder for one or several streams. Initialize loads a global and a
 * level cfg file, overlays the stored video settings and the profile list, and opens the kit.
 * EncodeFrame submits each picture in a pooled raw record that stays listed in m_submitted until
 * the kit's release callback frees it; SendEncodedFrames then drains the NAL units, keeping
 * parameter sets per stream to send the decoder configuration and gathering the other units into
 * one length-prefixed access unit per picture, sent on the owner's pin 0. Bitrate is reported
 * every three seconds, and Destroy flushes the kit before closing it.
 */
#include "Codec/H264vSoftsEncoder.h"

#include "Codec/EncodedStream.h"
#include "Control/CommandTarget.h"
#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "settings/FrameRateStandart.h"
#include "settings/SettingsObject.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

// Plain concatenation, so folder must already end in a separator.
QString H264vSoftsEncoder::GlobalPresetPath(const QString &folder)
{
    return folder + QStringLiteral("v4enc_global.cfg");
}

// Builds "v4enc", the level's suffix, "_spiking" when asked, and ".cfg" in folder; level indexes
// LEVELS_NAMES directly.
QString H264vSoftsEncoder::LevelPresetPath(const QString &folder, settings::SettingsLevelType level, bool spiking)
{
    return folder + QStringLiteral("v4enc") + QString::fromLatin1(settings::LEVELS_NAMES[level].suffix) +
           (spiking ? QStringLiteral("_spiking") : QString()) + QStringLiteral(".cfg");
}

// A width that is not a multiple of 4 is rounded up and the same amount added to the height; then
// the height is made even. 1918×1080 becomes 1920×1082; 1922×1079 becomes 1924×1081 and then
// 1924×1082.
H264vSoftsEncoder::Size H264vSoftsEncoder::EncodedSize(int width, int height)
{
    if (width % 4 != 0) {
        const int added = 4 - ((width % 4) + 4) % 4;
        width += added;
        height += added; // the same pixels, not a multiple of its own
    }
    if (height % 2 != 0)
        ++height;
    return {width, height};
}

H264vSoftsEncoder::Size H264vSoftsEncoder::LevelEncodedSize(settings::HarvolySettings &store,
                                                            settings::SettingsLevelType level)
{
    auto general = store.GetGeneralLevel(level);
    return EncodedSize(general->Widget_width(), general->Widget_height());
}

// Positive and even in both directions; Initialize uses this only to name the stream whose size
// the kit refused.
bool H264vSoftsEncoder::KitTakesSize(int width, int height)
{
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0;
}

bool H264vSoftsEncoder::LoadSettingCfg(v4e_settings_t &settings, settings::SettingsLevelType level, bool spiking)
{
    settings::HarvolySettings *store = GetSettings();
    // Without a settings store nothing is loaded and false is returned.
    if (!store) {
        DebugLog("H264vSoftsEncoder::LoadSettingCfg: no settings loaded");
        return false;
    }
    return LoadSettingCfg(settings, level, spiking, store->Folder());
}

bool H264vSoftsEncoder::LoadSettingCfg(v4e_settings_t &settings, settings::SettingsLevelType level, bool spiking,
                                       const QString &folder)
{
    // size must be set before v4e_default_settings, which checks it against the linked kit's
    // layout; a failure there is only logged and loading goes on.
    settings.size = V4E_SETTINGS_SIZE;
    const int result = v4e_default_settings(&settings);
    if (result == V4E_ERR_BAD_SETTINGS_SIZE)
        DebugLog("H264vSoftsEncoder::invalid version of encoder settings linked in (%i)", result);
    else if (result != 0)
        DebugLog("H264vSoftsEncoder::v4e_default_settings() failed (%i)", result);

    // The global file is read first and the level file second, so the level file's values override
    // the global ones; either failing ends with false.
    const QString global = GlobalPresetPath(folder);
    if (!LostVsoftConfig(settings, global)) {
        DebugLog("H264vSoftsEncoder::WARNING can't open config file [%s]", global);
        return false;
    }
    DebugLog("H264vSoftsEncoder:: loaded config file [%s]", global);

    const QString own = LevelPresetPath(folder, level, spiking);
    if (!LostVsoftConfig(settings, own)) {
        DebugLog("H264vSoftsEncoder::WARNING can't open config file [%s]", own);
        return false;
    }
    DebugLog("H264vSoftsEncoder:: loaded config file [%s]", own);
    return true;
}

// An unreadable or empty file counts as failure, as does text the kit cannot parse.
bool H264vSoftsEncoder::LostVsoftConfig(v4e_settings_t &settings, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    const QByteArray text = file.readAll();
    if (text.isEmpty())
        return false;
    return v4e_buf2settings(&settings, text.constData(), int(text.size())) == V4E_OK;
}

// Short label of a NAL type for logs; types not listed give "UNKNOWN".
const char *get_nalu_name(int type)
{
    switch (type) {
    case 1: return "SLICE";
    case 5: return "IDR";
    case 6: return "SEI";
    case 7: return "SPS";
    case 8: return "PPS";
    case 9: return "PD";
    case 12: return "FILL";
    case 14: return "PREFIX";
    case 15: return "SUBSPS";
    case 20: return "SLICEEXT";
    default: return "UNKNOWN";
    }
}

H264vSoftsEncoder::H264vSoftsEncoder()
{
    DebugLog("H264vSoftsEncoder::H264vSoftsEncoder()");
    // The kit gives raw frames back by calling m_release.release with m_release.user; this routes
    // those calls to this object.
    m_release.user = this;
    m_release.release = &H264vSoftsEncoder::VSoftFrameReleaseCallback;
}

H264vSoftsEncoder::~H264vSoftsEncoder()
{
    DebugLog("H264vSoftsEncoder::~H264vSoftsEncoder()");
    Destroy();
}

// Only stored: the values reach the kit when Initialize runs ApplyOverrides. qualityOrCpu is
// truncated to an int.
void H264vSoftsEncoder::SetVideoSettings(int width, int height, double frameRate, double bitrate,
                                         double maxBitrate, double qualityOrCpu, int keyFrameInterval, int threads,
                                         bool displayDebugInfo, bool timeScaleDetection)
{
    m_width = width;
    m_height = height;
    m_frameRate = frameRate;
    m_bitrate = bitrate;
    m_maxBitrate = maxBitrate;
    m_qualityOrCpu = int(qualityOrCpu);
    m_keyFrameInterval = keyFrameInterval;
    m_threads = threads;
    m_displayDebugInfo = displayDebugInfo;
    m_timeScaleDetection = timeScaleDetection;
}

// Initialize resets both limits to 0, meaning no limit, so they take effect only when set after
// Initialize.
void H264vSoftsEncoder::SetMaxFrameNums(int maxFrameIn, int maxFrameOut)
{
    m_maxFrameIn = maxFrameIn;
    m_maxFrameOut = maxFrameOut;
}

// Index of the first profile marked main; 0 when none is, or when the list is empty.
int H264vSoftsEncoder::GetMainProfileIndex() const
{
    for (size_t i = 0; i < m_profiles.size(); ++i)
        if (m_profiles[i].main)
            return int(i);
    return 0;
}

// Runs after the cfg files are loaded, so every field set here wins over the files.
void H264vSoftsEncoder::ApplyOverrides()
{
    v4e_settings_t &t = m_settings;
    const size_t n = m_profiles.size();
    if (m_threads <= 1)
        t.mt.disable = 1;
    t.mt.num_threads = m_threads;
    // Profile 0 sets the main rate control; a negative level_idc keeps the file's level.
    if (n > 0) {
        const H264vSoftsEncoderProfileInfo &p0 = m_profiles[0];
        t.rc.kbps = p0.bitrate;
        t.rc.max_kbps = p0.max_bitrate;
        if (p0.level_idc >= 0)
            t.level_idc = p0.level_idc;
    }
    t.input.width = m_width;
    t.input.height = m_height;
    t.input.colorspace = 0;
    // With 2 to 7 profiles the kit encodes several streams: profile 0 is the base frame and
    // profile i fills layer i−1, so 3 profiles give 2 layers. With one profile, or more than 7, no
    // layers are set and only profile 0's rates apply.
    if (n >= 2 && n <= 7) {
        const H264vSoftsEncoderProfileInfo &p0 = m_profiles[0];
        t.svc.multistream_mode = 1;
        t.svc.num_layers = int32_t(n - 1);
        t.frame_width = p0.width;
        t.frame_height = p0.height;
        t.speed.i = p0.speed_i;
        t.speed.p = p0.speed_p;
        t.profile_idc = p0.profile_idc;
        for (size_t i = 1; i < n; ++i) {
            const H264vSoftsEncoderProfileInfo &p = m_profiles[i];
            v4e_svc_layer_t &l = t.svc.layer[i - 1];
            l.kbps = p.bitrate;
            l.max_kbps = p.max_bitrate;
            l.frame_width = p.width;
            l.frame_height = p.height;
            l.speed.i = p.speed_i;
            l.speed.p = p.speed_p;
            l.profile_idc = p.profile_idc;
            if (p.level_idc >= 0)
                l.level_idc = p.level_idc;
        }
    }
    // time_scale / num_units is twice the frame rate: 25 fps gives 9,000,000 / 50 = 180000, and
    // 29.97 fps gives 150150. A frame rate of 0 or less keeps the file's num_units.
    t.gop.time_scale = 9000000;
    t.gop.num_units = m_frameRate > 0 ? int32_t(9000000 / (2 * m_frameRate) + 0.5) : t.gop.num_units;
    t.gop.bframes = 0;
    t.gop.idr_period = 1;
    t.gop.keyframes = m_keyFrameInterval;

    // A recognised standard rate N/D replaces these with 2N and D, the same doubled ratio held
    // exactly instead of rounded.
    if (m_timeScaleDetection) {
        const auto format = FrameRateStandart::FormatFind(m_frameRate, 0.001);
        long numerator = 0, denominator = 0;
        QString label;
        if (format != FrameRateStandart::FRAME_RATE_NONE &&
            FrameRateStandart::GetFormatDesc(format, nullptr, &numerator, &denominator, &label)) {
            t.gop.time_scale = int32_t(2 * numerator);
            t.gop.num_units = int32_t(denominator);
            DebugLog("H264vSoftsEncoder: Format detected (%s)", label);
        }
    }
    DebugLog("H264vSoftsEncoder: NumUnits (%d), TimeScale (%d), fps (%.2f)", int(t.gop.num_units),
             int(t.gop.time_scale), m_frameRate);
    // One log line per stream: a single profile reports the input size, otherwise the base and
    // each layer.
    for (size_t i = 0; i < n; ++i) {
        int w, h, kbps, maxKbps;
        if (n == 1) {
            w = t.input.width, h = t.input.height, kbps = t.rc.kbps, maxKbps = t.rc.max_kbps;
        } else if (i == 0) {
            w = t.frame_width, h = t.frame_height, kbps = t.rc.kbps, maxKbps = t.rc.max_kbps;
        } else {
            const v4e_svc_layer_t &l = t.svc.layer[i - 1];
            w = l.frame_width, h = l.frame_height, kbps = l.kbps, maxKbps = l.max_kbps;
        }
        DebugLog("H264vSoftsEncoder (%d): (%dx%d) bitrate %d; maxbr %d; qp_min %d; qp_max %d", int(i), w, h, kbps,
                 maxKbps, int(t.rc.qp_min), int(t.rc.qp_max));
    }
}

// Returns 0 when the kit is open, 2 when a cfg file could not be loaded, and 1 when the kit
// refused the settings.
int H264vSoftsEncoder::Initialize()
{
    DebugLog("H264vSoftsEncoder::Initialize enter");
    int build = 0, x264Build = 0;
    v4_get_version(&build, &x264Build);
    DebugLog("H264vSoftsEncoder:: build version encoder: %i", build);
    m_inputCount = 0;
    m_outputCount = 0;

    // The main profile's level chooses the level cfg file; with no profiles the NORMAL level is
    // used.
    const settings::SettingsLevelType level =
        m_profiles.empty() ? settings::SETTINGS_LEVEL_NORMAL : m_profiles[size_t(GetMainProfileIndex())].level;
    m_settings = v4e_settings_t{};
    if (!LoadSettingCfg(m_settings, level, m_spiking)) {
        DebugLog("H264vSoftsEncoder:: error loading CFG file");
        return 2;
    }
    ApplyOverrides();

    // An open encoder is destroyed first, which flushes it and sends its remaining output.
    if (m_handle)
        Destroy();
    const int result = v4e_open_ex(&m_handle, &m_settings, &m_release, nullptr);
    // Cleared on every attempt, so it names only the last refusal.
    m_refused.clear();
    if (result != V4E_OK) {
        m_handle = nullptr;
        DebugLog("H264vSoftsEncoder:: v4e_open_ex() failed (%d): %s    Actual config file don't created!", result,
                 v4_error_text(result));
        // Name the stream whose size was refused, so that the user learns
        // which quality to change.
        if (result == V4E_ERR_BAD_SIZE) {
            for (const H264vSoftsEncoderProfileInfo &p : m_profiles) {
                // With one profile, ApplyOverrides gave the kit m_width×m_height, so those are
                // checked instead of the profile's own size.
                const int w = m_profiles.size() == 1 ? m_width : p.width;
                const int h = m_profiles.size() == 1 ? m_height : p.height;
                if (KitTakesSize(w, h))
                    continue;
                m_refused = QStringLiteral("%1 %2x%3")
                                .arg(QString::fromLatin1(settings::LEVELS_NAMES[p.level].name))
                                .arg(w)
                                .arg(h);
                DebugLog("H264vSoftsEncoder:: the encoder refuses quality %s at %dx%d", settings::LEVELS_NAMES[p.level].name,
                         w, h);
                break;
            }
        }
        return 1;
    }
    // Each stream's SPS and PPS copies and config_sent are cleared below, so the reopened encoder
    // sends its decoder configuration again.
    m_lastReportTime = 0.0;
    m_bytesSinceReport = 0;
    m_maxFrameIn = 0;
    m_maxFrameOut = 0;
    m_stopRequested = false;
    m_template.reset();
    m_sizeMismatchLogged = false;
    for (H264vSoftsEncoderProfileInfo &p : m_profiles) {
        p.config_sent = false;
        p.sps.clear();
        p.pps.clear();
        p.input_time_set = p.last_time_set = p.late = p.repeat = false;
    }
    DebugLog("H264vSoftsEncoder::Initialize leave");
    return 0;
}

void H264vSoftsEncoder::RequestStop()
{
    // The flag makes repeated limit hits post one stop command per Initialize.
    if (m_stopRequested)
        return;
    m_stopRequested = true;
    PostCommandToMainThread(new StopBroadcastRequestCmd);
}

H264vSoftsEncoder::RawPacket *H264vSoftsEncoder::TakeRawPacket()
{
    // Records live in m_rawPool for the encoder's life, so their addresses stay valid while the
    // kit holds them. Reserving m_submitted and m_rawFree to the pool's size means their later
    // push_backs under the lock never reallocate.
    MutexLocker lock(m_lock);
    if (m_rawFree.empty()) {
        m_rawPool.push_back(std::make_unique<RawPacket>());
        m_submitted.reserve(m_rawPool.size());
        m_rawFree.reserve(m_rawPool.size());
        return m_rawPool.back().get();
    }
    RawPacket *raw = m_rawFree.back();
    m_rawFree.pop_back();
    return raw;
}

// Call with m_lock held; deletes the picture and keeps the record for reuse.
void H264vSoftsEncoder::ReleaseRawPacket(RawPacket *raw)
{
    delete raw->packet;
    raw->packet = nullptr;
    // The kit-facing frame is cleared, so a reused record carries nothing over from its last
    // picture.
    raw->frame = vp_raw_frame_t{};
    m_rawFree.push_back(raw);
}

// Owns picture: it is deleted on every failure path, and on success it stays in its raw record
// until the kit releases that frame.
bool H264vSoftsEncoder::EncodeFrame(VideoFrame *picture, CommandTarget *owner)
{
    if (!m_handle) {
        delete picture;
        return false;
    }
    // m_inputCount counts accepted pictures, so with a limit of 100, 101 pictures are accepted
    // before a call requests the stop.
    if (m_maxFrameIn > 0 && m_inputCount > m_maxFrameIn) {
        RequestStop();
        delete picture;
        return false;
    }

    // The kit reads three planes of the picture's own size; a picture whose
    // buffer is shorter than that would be read past its end.
    const int w = picture->m_width;
    const int h = picture->m_height;
    const size_t lumaSize = size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0);
    // 640×480 needs 307,200 luma bytes plus two 76,800-byte chroma planes: 460,800.
    const size_t needed = lumaSize + 2 * (lumaSize / 4);
    if (w <= 0 || h <= 0 || !picture->GetData() || picture->GetSize() < needed) {
        DebugLog("H264vSoftsEncoder:: picture %dx%d of %d bytes is too small; dropped", w, h,
                 int(picture->GetSize()));
        delete picture;
        return false;
    }
    if ((w != m_width || h != m_height) && !m_sizeMismatchLogged) {
        m_sizeMismatchLogged = true;
        DebugLog("H264vSoftsEncoder:: picture %dx%d scaled to the encoder's %dx%d", w, h, m_width, m_height);
    }

    RawPacket *raw = TakeRawPacket();
    raw->packet = picture;
    vp_raw_frame_t &f = raw->frame;
    f = vp_raw_frame_t{};
    // Creation time in ms becomes 10000 kit ticks per ms, the unit the output timestamps are
    // divided back by.
    f.timestamp = int64_t(picture->GetCreationTime() * 10000.0);
    // A key frame is asked for only when the picture is flagged as one.
    f.key_request = picture->m_key_frame ? m_keyRequest : nullptr;
    // The kit gets the encoder's size with the picture's own strides, and it is the kit that
    // scales a picture of another size.
    f.width = m_width;
    f.height = m_height;
    f.format[0] = 0;
    f.format[1] = 2;
    f.format[2] = 8;
    f.format[3] = 8;
    const uint8_t *y = picture->GetData();
    f.planes[0] = y;
    f.planes[1] = y + lumaSize;
    f.planes[2] = f.planes[1] + lumaSize / 4;
    f.strides[0] = w;
    f.strides[1] = w / 2;
    f.strides[2] = w / 2;
    f.rows = h; // the picture's own height, so the kit never reads past it
    // Numbers the picture among those accepted since Initialize.
    f.frame_id = uint32_t(m_inputCount);

    VideoFrame working(*picture); // shares the buffer
    {
        MutexLocker lock(m_lock);
        // Listed before the kit sees the frame, so a release callback that comes at once can find
        // and free the record.
        m_submitted.push_back(raw);
    }

    const int result = v4e_set_vp_frame(m_handle, &f, 1);
    if (result != V4E_OK) {
        DebugLog("H264vSoftsEncoder:: v4e_set_frame() failed (%d): %s", result, v4_error_text(result));
        MutexLocker lock(m_lock);
        // The release callback may already have freed the record, so it is released here only if
        // still listed.
        auto it = std::find(m_submitted.begin(), m_submitted.end(), raw);
        if (it != m_submitted.end()) {
            m_submitted.erase(it);
            ReleaseRawPacket(raw);
        }
        return false;
    }

    // The first picture's copy is kept for Destroy, which needs a picture to build the flushed
    // packets from.
    if (!m_template)
        m_template = std::make_unique<VideoFrame>(working);
    m_owner = owner;
    // From here only working is used: once submitted, the kit may release the record, and that
    // deletes picture.
    const int bytes = SendEncodedFrames(&working);
    ReportBitrate(working.GetCreationTime(), bytes);
    ++m_inputCount;
    return true;
}

// Reports once more than 3000 ms of picture time have passed: 750,000 bytes over 4000 ms is
// 6,000,000 / 4000 = 1500 kbit/s.
void H264vSoftsEncoder::ReportBitrate(double creationTime, int bytesNow)
{
    const double elapsed = creationTime - m_lastReportTime;
    m_bytesSinceReport += bytesNow;
    if (elapsed > 3000.0) {
        NotifyVideoBitrateCmd report(int32_t(double(m_bytesSinceReport) * 8.0 / elapsed));
        ExecuteThroughRoot(&report);
        m_lastReportTime = creationTime;
        m_bytesSinceReport = 0;
    }
}

void H264vSoftsEncoder::AppendNal(const uint8_t *nal, int32_t length)
{
    // Growth doubles: with nothing used, a 1000-byte unit needs 1004 and the buffer becomes 2000,
    // so later units seldom reallocate. The buffer keeps its size from picture to picture.
    const size_t needed = m_nalUsed + size_t(length) + 4;
    if (m_nalBuffer.size() < needed)
        m_nalBuffer.resize(std::max(needed, 2 * (m_nalUsed + size_t(length))));
    m_nalUsed += codec::WriteLengthPrefixedNal(m_nalBuffer.data() + m_nalUsed, nal, uint32_t(length));
}

void H264vSoftsEncoder::Diagnose(H264vSoftsEncoderProfileInfo &p, int64_t timestamp, unsigned frameNumber)
{
    // Taken from this object's address only to tell instances apart in the log.
    const unsigned id = unsigned(reinterpret_cast<uintptr_t>(this));
    // A stream is marked late when its output timestamp is later than the input time recorded for
    // the current picture.
    if (p.input_time_set && p.input_time < timestamp) {
        DebugLog("VIDEO Encode(%x) DROP frame(%i)(%i)(%i) (old_video_time(%i) < timestamp(%i))", id,
                 int(m_inputCount), int(m_outputCount), int(frameNumber), int(uint32_t(p.input_time)),
                 int(uint32_t(timestamp)));
        p.late = true;
    } else {
        p.late = false;
    }
    // Cleared so the next unit of this stream records the input time afresh.
    p.input_time_set = false;
    // An output timestamp not later than the stream's previous one marks a repeat.
    if (p.last_time_set && p.last_time >= timestamp) {
        DebugLog("VIDEO Encode(%x) DUBLE frame(%i)(%i)(%i) (old_video_time(%i) < timestamp(%i))", id,
                 int(m_inputCount), int(m_outputCount), int(frameNumber), int(uint32_t(p.last_time)),
                 int(uint32_t(timestamp)));
        p.repeat = true;
    } else {
        p.repeat = false;
    }
    p.last_time = timestamp;
    p.last_time_set = true;
}

// Drains every NAL unit the kit has ready and returns the bytes of the access units sent, which
// EncodeFrame adds to the bitrate report.
int H264vSoftsEncoder::SendEncodedFrames(VideoFrame *picture)
{
    if (!m_owner || !picture || !m_handle)
        return 0;
    int sent = 0;
    for (;;) {
        // The output limit counts access units sent since Initialize.
        if (m_maxFrameOut > 0 && int64_t(m_outputCount) > m_maxFrameOut) {
            RequestStop();
            return sent;
        }
        v4_media_sample_t *sample = nullptr;
        if (v4e_get_nal(m_handle, &sample) != V4E_OK || !sample)
            return sent;
        if (sample->size <= 0) {
            v4_free_media_sample(sample);
            return sent;
        }
        const uint8_t type = codec::NalType(sample->data[0]);
        // With no profiles only stream 0 passes this check, and the next step drops its units.
        if (sample->stream < 0 || size_t(sample->stream) >= std::max<size_t>(m_profiles.size(), 1)) {
            DebugLog("H264vSoftsEncoder:: NAL unit of unknown stream %d dropped", int(sample->stream));
            v4_free_media_sample(sample);
            continue;
        }
        if (m_profiles.empty()) {
            v4_free_media_sample(sample);
            continue;
        }
        H264vSoftsEncoderProfileInfo &profile = m_profiles[size_t(sample->stream)];
        // The first unit of a stream after its last Diagnose records the creation time of the
        // picture now being encoded.
        if (!profile.input_time_set) {
            profile.input_time = int64_t(picture->GetCreationTime() * 10000.0);
            profile.input_time_set = true;
        }

        // Parameter sets never go into the access unit. The first SPS and PPS of each stream are
        // kept, and once both exist the decoder configuration is sent, once until Initialize
        // clears them.
        if (type == codec::NAL_TYPE_SPS || type == codec::NAL_TYPE_PPS) {
            std::vector<uint8_t> &copy = type == codec::NAL_TYPE_SPS ? profile.sps : profile.pps;
            if (copy.empty())
                copy.assign(sample->data, sample->data + sample->size);
            if (!profile.config_sent && !profile.sps.empty() && !profile.pps.empty()) {
                DebugLog("Encoder: SendAvcc for stream #%u", unsigned(sample->stream));
                SendAvcc(unsigned(sample->stream));
            }
            v4_free_media_sample(sample);
            continue;
        }

        // Units before the picture's last one are gathered in m_nalBuffer.
        if (sample->end_of_picture <= 0) {
            AppendNal(sample->data, sample->size);
            v4_free_media_sample(sample);
            continue;
        }

        AppendNal(sample->data, sample->size);
        // The buffer is reset even when the packet gets no memory, so a failed access unit is
        // dropped rather than merged into the next.
        const size_t size = m_nalUsed;
        m_nalUsed = 0;
        auto *packet = new VideoFrame(picture, unsigned(size), true);
        if (!packet->GetData()) {
            delete packet;
            packet = nullptr;
        } else {
            std::memcpy(packet->GetData(), m_nalBuffer.data(), size);
            packet->SetSize(unsigned(size));
            packet->SetFrameNumber(m_outputCount);
            packet->m_format = VideoFrame::H264VSOFTS;
            packet->SetCreationTime(double(sample->timestamp) / 10000.0);
            packet->m_key_frame = sample->frame_type == 1;
            packet->SetProfile(profile.level);
            packet->SetMainProfile(profile.main);
            // Packets carry the stream's own size, not the input picture's.
            packet->m_width = profile.width;
            packet->m_height = profile.height;
        }
        Diagnose(profile, sample->timestamp, picture->FrameNumber());
        if (packet) {
            sent += int(size);
            m_owner->SendPacket(packet, 0);
            ++m_outputCount;
        }
        v4_free_media_sample(sample);
    }
}

// Sends the raw SPS and PPS, then the AVCDecoderConfigurationRecord built from them; the record is
// skipped when it cannot be built, yet config_sent is still set.
bool H264vSoftsEncoder::SendAvcc(unsigned index)
{
    if (index >= m_profiles.size())
        return false;
    H264vSoftsEncoderProfileInfo &p = m_profiles[index];
    if (p.sps.empty() || p.pps.empty())
        return false;
    SendSpsPpsCmd spsPps(p.sps.data(), int32_t(p.sps.size()), p.pps.data(), int32_t(p.pps.size()), p.level, p.main);
    ExecuteThroughRoot(&spsPps);

    std::vector<uint8_t> record(codec::AvcDecoderConfigurationRecordSize(p.sps.size(), p.pps.size()));
    const size_t length =
        codec::WriteAvcDecoderConfigurationRecord(record.data(), p.sps.data(), p.sps.size(), p.pps.data(), p.pps.size());
    if (length) {
        InitRTMPWriterCmd init(record.data(), int32_t(length), p.level, p.main);
        ExecuteThroughRoot(&init);
    }
    p.config_sent = true;
    return true;
}

void H264vSoftsEncoder::Destroy()
{
    DebugLog("H264vSoftsEncoder::Destroy()");
    // Flushes the kit and sends what it still holds using the kept template picture, then closes
    // it.
    if (m_handle) {
        v4e_set_flush(m_handle);
        if (m_template)
            SendEncodedFrames(m_template.get());
        v4e_close(m_handle);
        m_handle = nullptr;
    }
    {
        MutexLocker lock(m_lock);
        // Records still listed at this point are released, deleting their pictures; the NAL buffer
        // is then freed with its capacity.
        if (!m_submitted.empty()) {
            DebugLog("H264vSoftsEncoder: Some Raw VSoft Frames was leek");
            for (RawPacket *raw : m_submitted)
                ReleaseRawPacket(raw);
            m_submitted.clear();
        }
    }
    m_nalBuffer = std::vector<uint8_t>();
    m_nalUsed = 0;
    m_template.reset();
}

int H264vSoftsEncoder::VSoftFrameReleaseCallback(void *encoder, void *frame)
{
    // encoder is m_release.user, set to this in the constructor; frame is the address of a
    // record's frame field.
    static_cast<H264vSoftsEncoder *>(encoder)->RemoveVsoftRawFrame(static_cast<vp_raw_frame_t *>(frame));
    return 0;
}

void H264vSoftsEncoder::RemoveVsoftRawFrame(vp_raw_frame_t *frame)
{
    // Matches by the address of the frame inside each listed record; m_lock guards m_submitted and
    // m_rawFree, which EncodeFrame and Destroy also change.
    MutexLocker lock(m_lock);
    for (auto it = m_submitted.begin(); it != m_submitted.end(); ++it) {
        if (&(*it)->frame == frame) {
            RawPacket *raw = *it;
            m_submitted.erase(it);
            ReleaseRawPacket(raw);
            return;
        }
    }
    DebugLog("H264vSoftsEncoder:: Error deleting frame (unknown external frame)");
}
