// The sound of a show: an input that hands seconds at once and a steady one
// come through whole, without holes or jumps, in the stream and the
// recording, beside busy loops.

#include "support/CpuLoad.h"

#include "GoLive.h"

namespace golive {

// Regression: the sine source hands two seconds of sound at once; each
// burst restarted the capture's time model, and what was published and
// recorded was silence with a short loud burst every two seconds, which the
// mean level over the file did not notice. Beside it the null sink's monitor
// hears a steady tone. For a minute on air both tones are heard in every
// 50 ms of the stream and of the recording, from the first second to the
// picture's end (a model restarted at start-up left a hole there), and
// neither jumps (a model refitted from the thirtieth second moved the
// blocks). The show lasts an odd number of seconds, so the stop falls
// between two bursts and the last one has to be awaited. It runs beside busy
// loops on its own cores (kSoundTestLoad per core): a late capture thread
// makes the bursts come irregularly, and the sound must stay whole all the
// same.
constexpr int kSoundTestLoad = 4;
TEST_F(GoLive, BurstingAndSteadySoundComeThroughWholeForAMinute)
{
    const PrivatePulseAudio &pulse = TheServers().pulse;
    QString module;
    ASSERT_EQ(pulse.pactl({"load-module", "module-sine", "sink=quillon_sink",
                           QStringLiteral("frequency=%1").arg(kSteadyToneHz)}, &module), 0);
    struct Unload {
        const PrivatePulseAudio &pulse;
        QString module;
        ~Unload() { pulse.pactl({"unload-module", module.trimmed()}); }
    } unload{pulse, module};
    // The null sink renders in two-second blocks until some client asks for
    // less: one listening already keeps it steady, as a desktop's playing
    // sink is, so its monitor has sound from the start.
    QProcess listener;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", pulse.server());
    listener.setProcessEnvironment(env);
    listener.setStandardOutputFile(QProcess::nullDevice());
    listener.start("parec", {"-d", "quillon_sink.monitor", "--latency-msec=20"});
    ASSERT_TRUE(listener.waitForStarted(5000));
    struct Stop {
        QProcess &p;
        ~Stop() { p.kill(); p.waitForFinished(5000); }
    } stopListener{listener};
    Run(2500);

    {
        const auto load = CpuLoad::PerCore(kSoundTestLoad, 300);
        std::printf("sound| beside %d busy loops on %d cores\n", load->Loops(), CpuLoad::Cores());
        ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_NORMAL, {{SETTINGS_LEVEL_NORMAL, "Normal"}}));
        Run(61000);
        ASSERT_TRUE(PostStop()) << "stopped";
    }
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.boxes.front().text.toStdString();

    const LevelPicture level = PictureOf(*m_settings, SETTINGS_LEVEL_NORMAL);
    ExpectLevelSound(Flv(0), level, {kSineSourceHz, kSteadyToneHz});
    ExpectSoundWholeAndSteady(Flv(0), {kSineSourceHz, kSteadyToneHz});
    const QStringList mp4 = Recordings();
    ASSERT_EQ(mp4.size(), 1) << mp4.join(' ').toStdString();
    ExpectLevelSound(mp4[0], level, {kSineSourceHz, kSteadyToneHz});
    ExpectSoundWholeAndSteady(mp4[0], {kSineSourceHz, kSteadyToneHz});
}

} // namespace golive
