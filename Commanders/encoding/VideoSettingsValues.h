#pragma once
// The video settings one H.264 encoder applies, as a level's settings give
// them and as TryToApplyVideoSettingsCmd carries them: the encoding node and
// the multi-quality node ask with them, the H.264 encoder node answers.

#include "Control/commands/EncodingCommands.h"

namespace settings {
class GeneralSettings;
class H264Settings;
} // namespace settings

struct VideoSettingsValues {
    int width = 0;
    int height = 0;
    double frameRate = 0.0;
    bool vbr = false;
    int bitrate = 0; // kbit/s
    int qualityOrCpu = 0;
    int keyFrameInterval = 0;
    bool highProfile = false;
    bool fastRateControl = false;
};

// The values of one level's sections.
VideoSettingsValues ReadVideoValues(settings::GeneralSettings &general, settings::H264Settings &h264);

// A request for v. Its answer half holds v as well, so that a request no
// encoder answered reads back as asked.
TryToApplyVideoSettingsCmd TryCommand(const VideoSettingsValues &v);
// The request half, and the answer half, of a command.
VideoSettingsValues Requested(const TryToApplyVideoSettingsCmd &cmd);
VideoSettingsValues Answered(const TryToApplyVideoSettingsCmd &cmd);
// Writes v into the answer half; the caller sets m_applied.
void SetAnswer(TryToApplyVideoSettingsCmd &cmd, const VideoSettingsValues &v);
