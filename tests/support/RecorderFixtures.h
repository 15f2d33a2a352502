#pragma once
// Fixtures ffmpeg makes once per test program for the recorder tests.

#include "support/FfmpegRun.h"

#include <QTemporaryDir>

namespace recorderfixtures {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Fixtures made once per run: 2 s of a 25 fps test picture (no B-frames, as
// the recorder is told) and 3 s of a stereo tone, 48 kHz ADTS.
class Fixtures
{
public:
    static Fixtures &Get()
    {
        static Fixtures f;
        return f;
    }
    QString h264, shortAac, aac, yuv;
    bool ok = false;

private:
    Fixtures()
    {
        h264 = dir.filePath("fixture.h264");
        aac = dir.filePath("fixture.aac");
        shortAac = dir.filePath("short.aac");
        yuv = dir.filePath("fixture.yuv");
        ok = RunFfmpeg({"-f", "lavfi", "-i", QString("testsrc=size=%1x%2:rate=25:duration=2").arg(kWidth).arg(kHeight),
                        "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "0", "-g", "25", "-f", "h264", h264}) &&
             RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-ac", "2", "-c:a",
                        "aac", "-b:a", "128k", "-f", "adts", aac}) &&
             RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5", "-ac", "2",
                        "-c:a", "aac", "-f", "adts", shortAac}) &&
             RunFfmpeg({"-i", h264, "-f", "rawvideo", "-pix_fmt", "yuv420p", yuv});
    }
    QTemporaryDir dir;
};

} // namespace recorderfixtures
