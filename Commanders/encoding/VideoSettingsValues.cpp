/*
 * Fills VideoSettingsValues from a level's settings and copies them into and out of the two halves
 * of a TryToApplyVideoSettingsCmd. Three tables of member-pointer triples, one per field type,
 * drive all the copying. Each triple links a value to its request member and its answer member.
 * Adding a field to the command therefore needs one new table row.
 */
#include "Commanders/encoding/VideoSettingsValues.h"

#include "settings/LevelSettings.h"

VideoSettingsValues ReadVideoValues(settings::GeneralSettings &general, settings::H264Settings &h264)
{
    VideoSettingsValues v;
    v.width = general.Widget_width();
    v.height = general.Widget_height();
    v.frameRate = general.Frames_per_second();
    v.qualityOrCpu = general.QualityOrCPU();
    v.keyFrameInterval = general.KeyFramesEvery();
    v.vbr = h264.VBR();
    v.bitrate = h264.Video_bitrate();
    v.highProfile = h264.HighProfile();
    v.fastRateControl = h264.FastRC();
    return v;
}

namespace {

using Cmd = TryToApplyVideoSettingsCmd;
using Values = VideoSettingsValues;

// Each value beside its request and answer field in the command.
template <class T>
struct Field {
    T Values::*value;
    T Cmd::*request;
    T Cmd::*answer;
};

// A field left out of these tables is never written into a command and never read back from one.
constexpr Field<int> kInts[] = {
    {&Values::width, &Cmd::m_width, &Cmd::m_answerWidth},
    {&Values::height, &Cmd::m_height, &Cmd::m_answerHeight},
    {&Values::bitrate, &Cmd::m_bitrate, &Cmd::m_answerBitrate},
    {&Values::qualityOrCpu, &Cmd::m_qualityOrCpu, &Cmd::m_answerQualityOrCpu},
    {&Values::keyFrameInterval, &Cmd::m_keyFrameInterval, &Cmd::m_answerKeyFrameInterval},
};
constexpr Field<double> kDoubles[] = {{&Values::frameRate, &Cmd::m_fps, &Cmd::m_answerFps}};
constexpr Field<bool> kBools[] = {
    {&Values::vbr, &Cmd::m_vbr, &Cmd::m_answerVbr},
    {&Values::highProfile, &Cmd::m_highProfile, &Cmd::m_answerHighProfile},
    {&Values::fastRateControl, &Cmd::m_fastRateControl, &Cmd::m_answerFastRateControl},
};

// Visits the int rows, then the double row, then the bool rows. f must be generic, because each
// table has its own Field type.
template <class F>
void EachField(F f)
{
    for (const auto &x : kInts)
        f(x);
    for (const auto &x : kDoubles)
        f(x);
    for (const auto &x : kBools)
        f(x);
}

// answer false reads the request half; true reads the answer half.
Values Half(const Cmd &cmd, bool answer)
{
    Values v;
    EachField([&](const auto &f) { v.*f.value = cmd.*(answer ? f.answer : f.request); });
    return v;
}

} // namespace

TryToApplyVideoSettingsCmd TryCommand(const VideoSettingsValues &v)
{
    Cmd cmd;
    // The chained assignment writes v's value into both halves, so an unanswered request reads
    // back as asked.
    EachField([&](const auto &f) { cmd.*f.request = cmd.*f.answer = v.*f.value; });
    return cmd;
}

VideoSettingsValues Requested(const TryToApplyVideoSettingsCmd &cmd) { return Half(cmd, false); }

VideoSettingsValues Answered(const TryToApplyVideoSettingsCmd &cmd) { return Half(cmd, true); }

void SetAnswer(TryToApplyVideoSettingsCmd &cmd, const VideoSettingsValues &v)
{
    EachField([&](const auto &f) { cmd.*f.answer = v.*f.value; });
}
