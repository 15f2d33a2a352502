/*
 * Each start builds a fresh encoder from the values that initialize and the apply and profile
 * commands stored, and installs it under m_lock. The key picture interval is the only stored value
 * read per picture, so a changed interval takes effect at once, while size, bitrate, rate and
 * level wait for the next start. EncodeFrame feeds the installed encoder from the wrapper thread
 * and counts the pictures it makes key pictures. The stop logs those counts and destroys the
 * encoder. Between a stop and the next start m_encoder is null and m_runLevels is 0, so pictures
 * are deleted and reconnections are ignored.
 */
#include "Commanders/encoding/H264vSoftsEncoderCommander.h"

#include "Codec/H264vSoftsEncoder.h"
#include "Commanders/encoding/VideoSettingsValues.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/Translate.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/ConnectionCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/VideoCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/BroadcastFrameRate.h"
#include "settings/HarvolySettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"
#include "tools/SmallHelpers.h"

#include <string>

namespace {

// Reads an integer item of a settings section; used by initialize and SingleProfile.
int StoredInt(settings::SettingsBase &section, const char *key)
{
    return int(section.GetItemValue(key).ToInt(0));
}

// Pictures above 1300 x 800 need level 5.1 whatever the preset says.
int LevelOverride(int width, int height) { return width > 1300 || height > 800 ? 51 : -1; }

} // namespace

H264vSoftsEncoderCommander::H264vSoftsEncoderCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
{
}

// The lock makes destruction wait for a picture being encoded on the wrapper thread.
H264vSoftsEncoderCommander::~H264vSoftsEncoderCommander()
{
    MutexLocker lock(m_lock);
    if (m_encoder)
        m_encoder->Destroy();
    m_encoder.reset();
}

// The size comes from LevelEncodedSize, as in CreateProfiles, so the member whose encoded size
// matches this one is marked main there.
void H264vSoftsEncoderCommander::initialize()
{
    settings::HarvolySettings *s = GetSettings();
    if (!s) {
        DebugLog("%s::initialize: no settings loaded", name());
        return;
    }
    auto general = s->GetGeneralLevel();
    auto h264 = s->GetH264Level();
    const H264vSoftsEncoder::Size size = H264vSoftsEncoder::LevelEncodedSize(*s, s->GetCurrentSettingsLevel());
    m_width = size.width;
    m_height = size.height;
    m_frameRate = general->Frames_per_second();
    m_qualityOrCpu = StoredInt(*general, "quality_or_cpu");
    // Atomic because EncodeFrame reads it for every picture on the wrapper thread.
    m_keyFrameInterval.store(StoredInt(*general, "keyFramesEvery"));
    m_bitrate = StoredInt(*h264, "video_bitrate");
}

void H264vSoftsEncoderCommander::execCommand(Command *cmd)
{
    switch (cmd->type()) {
    case cmd_id::TryToApplyVideoSettingsCmd: {
        ExecCommandLogScope log(this, cmd);
        onTryToApplyVideoSettingsCmd(cmd);
        break;
    }
    case cmd_id::ApplyVideoSettingsCmd: {
        ExecCommandLogScope log(this, cmd);
        onApplyVideoSettingsCmd(cmd);
        break;
    }
    case cmd_id::SetEncoderProfileCmd: {
        ExecCommandLogScope log(this, cmd);
        onSetEncoderProfileCmd(cmd);
        break;
    }
    case cmd_id::NotifyConnectionLostReconnectSuccessfullCmd: {
        ExecCommandLogScope log(this, cmd);
        onNotifyConnectionLostReconnectSuccessfullCmd(cmd);
        break;
    }
    default:
        break;
    }
}

// Shared by the try and apply handlers, so the answer to a try equals what an apply would store.
// Bitrate is clamped to 16..30000 and the interval to 1..1000: a bitrate of 15 becomes 16, 40000
// becomes 30000, and an interval of 0 becomes 1. The size is passed through EncodedSize.
void H264vSoftsEncoderCommander::ApplyRules(VideoValues &v)
{
    const H264vSoftsEncoder::Size size = H264vSoftsEncoder::EncodedSize(v.width, v.height);
    v.width = size.width;
    v.height = size.height;
    if (v.bitrate <= 15)
        v.bitrate = 16;
    else if (v.bitrate > 30000)
        v.bitrate = 30000;
    if (v.keyFrameInterval <= 0)
        v.keyFrameInterval = 1;
    else if (v.keyFrameInterval > 1000)
        v.keyFrameInterval = 1000;
}

// Stores nothing on the node. It only rewrites width, height, bitrate and interval in the answer;
// every other value from Requested, the frame rate among them, goes back unchanged.
void H264vSoftsEncoderCommander::onTryToApplyVideoSettingsCmd(Command *command)
{
    auto *cmd = static_cast<TryToApplyVideoSettingsCmd *>(command);
    VideoSettingsValues answer = Requested(*cmd);
    VideoValues v{answer.width, answer.height, answer.bitrate, answer.keyFrameInterval};
    ApplyRules(v);
    answer.width = v.width;
    answer.height = v.height;
    answer.bitrate = v.bitrate;
    answer.keyFrameInterval = v.keyFrameInterval;
    SetAnswer(*cmd, answer);
    cmd->m_applied = true;
    DebugLog("H264vSoftsEncoderCommander::onTryToApplyVideoSettingsCmd Settings modify (%dx%d) %dkb %dfps %dkfi",
             v.width, v.height, v.bitrate, int(cmd->m_answerFps), v.keyFrameInterval);
}

void H264vSoftsEncoderCommander::onApplyVideoSettingsCmd(Command *command)
{
    auto *cmd = static_cast<ApplyVideoSettingsCmd *>(command);
    // Values outside the ranges are clamped here, not refused.
    VideoValues v{cmd->m_width, cmd->m_height, cmd->m_bitrate, cmd->m_keyFrameInterval};
    ApplyRules(v);
    m_width = v.width;
    m_height = v.height;
    m_frameRate = cmd->m_fps;
    m_bitrate = v.bitrate;
    m_qualityOrCpu = cmd->m_qualityOrCpu;
    m_keyFrameInterval.store(v.keyFrameInterval);
    m_higherProfile = cmd->m_higherProfile;
}

// m_level decides at the next start whether the member profiles share one encoder and which preset
// SingleProfile reads.
void H264vSoftsEncoderCommander::onSetEncoderProfileCmd(Command *command)
{
    auto *cmd = static_cast<SetEncoderProfileCmd *>(command);
    m_level = settings::SettingsLevelType(cmd->m_level);
    m_main = cmd->m_main;
}

void H264vSoftsEncoderCommander::onNotifyConnectionLostReconnectSuccessfullCmd(Command *command)
{
    // A level is acted on only if its bit is set in the running encoder's mask. Example: a run
    // with profiles at levels 1 and 3 has mask 0b1010, so level 3 asks for a key picture and level
    // 2 does nothing. Negative levels and levels of 32 or more are dropped before the shift.
    const int level = static_cast<NotifyConnectionLostReconnectSuccessfullCmd *>(command)->m_level;
    if (level < 0 || level >= 32 || !(m_runLevels.load() >> level & 1u))
        return;
    // The writer of a new connection sends pictures from a key picture on;
    // the regular one may be seconds away.
    m_keyRequested.store(true);
    DebugLog("H264vSoftsEncoderCommander: key picture asked for, level %d connected again", level);
}

// Anything that is not a video picture, null included, is deleted here.
void H264vSoftsEncoderCommander::ReceivePacket(Packet *packet, int)
{
    if (packet && packet->GetType() == Packet::PAK_VIDEO)
        EncodeFrame(static_cast<VideoFrame *>(packet));
    else
        delete packet;
}

void H264vSoftsEncoderCommander::EncodeFrame(VideoFrame *picture)
{
    // Empty pictures are dropped before the lock is taken.
    if (picture->GetSize() == 0) {
        delete picture;
        return;
    }
    MutexLocker lock(m_lock);
    if (!m_encoder) {
        delete picture;
        return;
    }
    // The plain load comes first so that the exchange, a read-modify-write, runs only when a
    // request is pending; the exchange clears it, so a single picture serves a request.
    const bool asked = m_keyRequested.load(std::memory_order_relaxed) && m_keyRequested.exchange(false);
    ++m_pictures;
    // With an interval of 3, m_sinceKey starts at 0 and reaches 4 on the fourth picture, which
    // becomes key; the reset to 1 then makes pictures 7, 10 and so on key, one in every three. A
    // requested key picture also restarts the count.
    if (++m_sinceKey > m_keyFrameInterval.load() || asked) {
        picture->m_key_frame = true;
        m_sinceKey = 1;
        ++m_forcedKeys;
    }
    m_encoder->EncodeFrame(picture, this);
}

// The test is strictly greater, so a record with an equal area goes after those already present.
// Example: for areas [100, 400], area 200 gives 1 and area 400 gives -1, which means append.
int H264vSoftsEncoderCommander::get_insert_index(const std::vector<H264vSoftsEncoderProfileInfo> &profiles,
                                                 int area)
{
    for (size_t i = 0; i < profiles.size(); ++i)
        if (profiles[i].width * profiles[i].height > area)
            return int(i);
    return -1;
}

// Builds m_profiles sorted by area while list_position keeps each member's place in the settings
// order. A member is main when its encoded size equals the node's own size.
void H264vSoftsEncoderCommander::CreateProfiles()
{
    m_profiles.clear();
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return;
    const bool allowSkipping = s->GetGlobal()->Get(settings::gkey::allow_skiping);
    const auto members = s->GetMultiQualityProfiles(s->GetCurrentSettingsLevel());
    for (size_t k = 0; k < members.size(); ++k) {
        v4e_settings_t record{};
        H264vSoftsEncoder::LoadSettingCfg(record, members[k], allowSkipping);
        H264vSoftsEncoderProfileInfo p;
        p.bitrate = record.rc.kbps;
        p.max_bitrate = record.rc.max_kbps;
        // Each member at the size the single-level path would encode it at.
        const H264vSoftsEncoder::Size size = H264vSoftsEncoder::LevelEncodedSize(*s, members[k]);
        p.width = size.width;
        p.height = size.height;
        p.speed_i = record.speed.i;
        p.speed_p = record.speed.p;
        p.profile_idc = record.profile_idc;
        // -1 unless the size is above 1300 x 800.
        p.level_idc = LevelOverride(p.width, p.height);
        p.level = members[k];
        p.main = p.width == m_width && p.height == m_height;
        p.list_position = int(k);
        const int at = get_insert_index(m_profiles, p.width * p.height);
        if (at < 0)
            m_profiles.push_back(std::move(p));
        else
            m_profiles.insert(m_profiles.begin() + at, std::move(p));
    }
}

// Example with 8 cores: one shared encoder gets 6 threads; three separate members with a higher
// profile get 6 / 3 + 1 = 3. With 1 core the result is -1, clamped to 0. OnStartCommandPacket
// passes 0 as override and applies the stored override itself.
int H264vSoftsEncoderCommander::EncoderThreadCount(int cores, bool severalProfilesInOneEncoder, int memberCount,
                                                   bool higherProfile, int override)
{
    int t;
    if (severalProfilesInOneEncoder)
        t = cores - 2;
    else if (memberCount > 0)
        t = (cores - 2) / memberCount + (cores > 3 && higherProfile ? 1 : 0);
    else
        t = cores - 2;
    if (t < 0)
        t = 0;
    if (override > 0)
        t = override;
    return t;
}

// A custom level keeps the node's bitrate and allows 2.2 times it with skipping, else 1.3 times:
// 2000 kbit/s gives a maximum of 4400 or 2600. A preset level takes the preset's rates and also
// writes its bitrate into m_bitrate, which SetVideoSettings receives later. The maximum is also
// returned through maxBitrate as a double.
H264vSoftsEncoderProfileInfo H264vSoftsEncoderCommander::SingleProfile(bool allowSkipping, double &maxBitrate)
{
    settings::HarvolySettings *s = GetSettings();
    H264vSoftsEncoderProfileInfo p;
    p.width = m_width;
    p.height = m_height;
    p.level = m_level;
    p.main = m_main;
    p.bitrate = s ? StoredInt(*s->GetH264Level(), "video_bitrate") : m_bitrate;
    p.level_idc = LevelOverride(m_width, m_height);
    p.list_position = 0;
    // Never read by the kit for a single profile.
    p.speed_i = 0;
    p.speed_p = 2;
    p.profile_idc = 100;
    int max = 0;
    if (m_level == settings::SETTINGS_LEVEL_CUSTOM) {
        p.bitrate = m_bitrate;
        max = int(m_bitrate * (allowSkipping ? 2.2 : 1.3));
    } else {
        v4e_settings_t record{};
        H264vSoftsEncoder::LoadSettingCfg(record, m_level, allowSkipping);
        p.bitrate = record.rc.kbps;
        m_bitrate = record.rc.kbps;
        max = record.rc.max_kbps;
    }
    p.max_bitrate = max;
    maxBitrate = double(max);
    return p;
}

void H264vSoftsEncoderCommander::OnStartCommandPacket(Packet *)
{
    DebugLog("H264vSoftsEncoderCommander::onStartBroadcastCmd");
    PostCommandToMainThread(new ShowStartingProgressCmd(TranslateText("Starting H264VSofts Encoder")));

    // An encoder left from an earlier run is destroyed before the new one is built.
    if (m_encoder) {
        m_encoder->Destroy();
        MutexLocker lock(m_lock);
        m_encoder.reset();
    }
    // The counters cover one run each; the stop logs them.
    m_sinceKey = 0;
    m_pictures = 0;
    m_forcedKeys = 0;

    const int cores = getCoresCount();
    auto encoder = std::make_unique<H264vSoftsEncoder>();

    settings::HarvolySettings *s = GetSettings();
    // Returning here leaves m_encoder null, so EncodeFrame deletes every picture until a later
    // start succeeds.
    if (!s) {
        DebugLog("H264vSoftsEncoderCommander::onStartBroadcastCmd: no settings loaded");
        return;
    }
    auto global = s->GetGlobal();
    const bool allowSkipping = global->Get(settings::gkey::allow_skiping);
    const bool parallel = global->Get(settings::gkey::parallel_stream);

    // Only with parallel_stream on and a multi-quality level do all the member profiles go into
    // one encoder; in that case maxBitrate stays 0.
    const bool severalInOne = parallel && settings::HarvolySettings::IsMultiQualityLevel(m_level);
    int threads = 0;
    double maxBitrate = 0.0;
    if (severalInOne) {
        CreateProfiles();
        threads = EncoderThreadCount(cores, true, 0, false, 0);
        DebugLog("H264vSoftsEncoder:: set multithreading ( mt.num_threads = %i, CoresCount = %i)", threads, cores);
    } else {
        m_profiles.clear();
        m_profiles.push_back(SingleProfile(allowSkipping, maxBitrate));
        const int members = int(s->GetMultiQualityProfiles(s->GetCurrentSettingsLevel()).size());
        threads = EncoderThreadCount(cores, false, members, m_higherProfile, 0);
        DebugLog("H264vSoftsEncoder:: set multithreading ( mt.num_threads = %i, CoresCount = %i, count_profile = %i, "
                 "hight_profile = %i )",
                 threads, cores, members, int(m_higherProfile));
    }
    const int override = global->Get(settings::gkey::count_encoder_threads);
    if (override > 0)
        threads = override;

    // A multi-quality level takes its frame rate from its highest member's general settings. A
    // scale of 0 keeps the rate from initialize or the last apply.
    const auto current = s->GetCurrentSettingsLevel();
    const auto rateLevel = settings::HarvolySettings::IsMultiQualityLevel(current)
                               ? s->GetHighestProfileForMultiQualityLevel(current)
                               : current;
    long scale = 0, rate = 0;
    GetSettingsBroadcastFrameRate(scale, rate, global, s->GetGeneralLevel(rateLevel));
    if (scale > 0)
        m_frameRate = double(rate) / double(scale);

    const bool detect = global->Get(settings::gkey::vsoft_time_scale_detect);
    const bool debugInfo = global->Get(settings::gkey::display_debug_info);
    encoder->SetVideoSettings(m_width, m_height, m_frameRate, m_bitrate, maxBitrate, m_qualityOrCpu,
                              m_keyFrameInterval.load(), threads, debugInfo, detect);
    encoder->SetSpiking(allowSkipping);
    DebugLog("H264vSoftsEncoder:: set SetVideoSettings ( m_width = %i, m_height = %i, m_fps = %.2f, m_bitrate = %i, "
             "m_keyframe = %i)",
             m_width, m_height, m_frameRate, m_bitrate, m_keyFrameInterval.load());

    // Bit n is set for each profile of level n, so a reconnection handler can test membership
    // without a lock.
    uint32_t levels = 0;
    for (const H264vSoftsEncoderProfileInfo &p : m_profiles)
        if (p.level >= 0 && p.level < 32)
            levels |= 1u << p.level;
    m_runLevels.store(levels);
    // Clears a request left from the previous run.
    m_keyRequested.store(false);

    encoder->setProfiles(m_profiles);
    // A result of 2 reports error 9, and any other nonzero result reports error 8 with the refused
    // stream. In both cases the encoder is still installed below.
    const int result = encoder->Initialize();
    if (result == 2)
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(9));
    else if (result != 0)
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(8, encoder->RefusedStream()));
    encoder->SetMaxFrameNums(global->Get(settings::gkey::MaxFrameIn), global->Get(settings::gkey::MaxFrameOut));

    // Installed under the lock last, once fully set up, so EncodeFrame sees either no encoder or a
    // ready one.
    MutexLocker lock(m_lock);
    m_encoder = std::move(encoder);
}

void H264vSoftsEncoderCommander::OnStopCommandPacket()
{
    DebugLog("H264vSoftsEncoderCommander::OnStopCommandPacket() enter");
    PostCommandToMainThread(new ShowStoppingProgressCmd(TranslateText("Stopping H264VSofts Encoder")));
    {
        MutexLocker lock(m_lock);
        DebugLog("H264vSoftsEncoderCommander::StopBroadcast");
        // The encoder adds key pictures of its own at scene changes: this
        // tells them apart from the ones the interval asked for.
        DebugLog("H264vSoftsEncoderCommander: %lld key pictures forced in %lld pictures, one every %d",
                 (long long)m_forcedKeys, (long long)m_pictures, m_keyFrameInterval.load());
        if (m_encoder) {
            m_encoder->Destroy();
            m_encoder.reset();
        }
    }
    // Cleared after the encoder is gone, so later reconnections ask for no key picture.
    m_runLevels.store(0);
    DebugLog("H264vSoftsEncoderCommander::OnStopCommandPacket() leave");
}
// Each level from MOBILE to GAME in enum order gets the kbps of its preset, loaded with skipping
// off. Nothing is written when the global preset cannot be read.
void H264vSoftsEncoderCommander::CorrectProfileXml()
{
    settings::HarvolySettings *store = GetSettings();
    if (!store) {
        DebugLog("H264vSoftsEncoderCommander::CorrectProfileXml: no settings loaded");
        return;
    }

    // Without the global preset every level would read the kit's default of
    // 0 kbit/s; keep the stored bitrates instead of wiping them.
    const QString global = H264vSoftsEncoder::GlobalPresetPath(store->Folder());
    v4e_settings_t probe{};
    probe.size = V4E_SETTINGS_SIZE;
    if (!H264vSoftsEncoder::LostVsoftConfig(probe, global)) {
        DebugLog("H264vSoftsEncoderCommander::CorrectProfileXml: cannot read [%s]; video bitrates left as stored",
                 global);
        return;
    }

    for (int type = settings::SETTINGS_LEVEL_MOBILE; type <= settings::SETTINGS_LEVEL_GAME; ++type) {
        const auto level = settings::SettingsLevelType(type);
        v4e_settings_t record{};
        H264vSoftsEncoder::LoadSettingCfg(record, level, false, store->Folder());
        DebugLog("-- Change (%s) bitrate to %d", settings::LEVELS_NAMES[type].name, int(record.rc.kbps));
        store->GetH264Level(level)->SetItemContent("video_bitrate", std::to_string(record.rc.kbps));
    }
}
