#pragma once
// The H.264 encoder node's start-up step: every quality level's stored video
// bitrate follows the rc.kbps of its encoder preset, so what the user sees
// and what the encoder targets agree.

class H264vSoftsEncoderCommander
{
public:
    // For levels 0 to 9 (custom is left alone): loads the level's normal
    // presets and writes rc.kbps into the level's "video_bitrate". When the
    // global preset cannot be read, nothing is written.
    static void CorrectProfileXml();
};
