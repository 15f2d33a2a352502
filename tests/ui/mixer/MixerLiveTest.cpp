// The mixer on live sound: the program's root with every node (the UI root
// among them), a private PulseAudio playing two tones of different pitch
// into two inputs (the second one quieter), both stored as the mixer's
// devices. The mixer is opened as the preferences' mixer button opens it;
// a recorder on the default sink's monitor hears what the headphone
// monitor plays.

#include "MixerTestSupport.h"

#include "Commanders/audio/AudioDevicesBlob.h"
#include "capture/AudioRecorderQuickTime.h"
#include "capture/QTKitDevices.h"
#include "core/BroadcastStateMachine.h"
#include "platform/CaptureDeviceSource.h"
#include "platform/SoundInputDevice.h"
#include "settings/ScrambledValue.h"
#include "support/Ears.h"
#include "support/NodeTestSupport.h"
#include "support/PrivatePulseAudio.h"
#include "support/ProgramTree.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Slider.h"
#include "toolkit/UvMeter.h"
#include "ui/UICommander.h"

#include <QElapsedTimer>

#include <cmath>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The live test builds the whole program, its web view included: what
// fontconfig and the web engine keep for the life of the process is not
// ours to free; under the sanitizer build every other leak is reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libQt6WebEngineCore.so\n";
}

namespace {

void Pump(int ms)
{
    WaitFor([] { return false; }, ms);
}

// How much of a meter is lit: its pixels that differ from its unlit image.
int Lit(UvMeter *meter, const char *grey)
{
    const QImage unlit = QImage(QStringLiteral(":/res/transp/AudioMixWnd/") + QLatin1String(grey))
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage painted = Painted(meter);
    int n = 0;
    for (int y = 0; y < std::min(unlit.height(), painted.height()); ++y)
        for (int x = 0; x < std::min(unlit.width(), painted.width()); ++x)
            n += painted.pixel(x, y) != unlit.pixel(x, y);
    return n;
}

AudioMixerCommander *MixerUnder(GlobalCommander *root)
{
    for (const auto &node : root->children())
        if (std::string(node->name()) == "UICommander")
            for (const auto &child : node->children())
                if (auto *mixer = dynamic_cast<AudioMixerCommander *>(child.get()))
                    return mixer;
    return nullptr;
}

class MixerLive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!pulse.ready())
            GTEST_SKIP() << "no private PulseAudio server";
        // Each tone plays into a sink of its own whose monitor is remapped
        // into an ordinary input (the sine source hands over its sound in
        // blocks of two seconds); the headphone monitor plays to the
        // default sink.
        const QStringList setup[] = {
            {"load-module", "module-null-sink", "sink_name=quillon_low"},
            {"load-module", "module-sine", "sink=quillon_low", "frequency=440"},
            {"load-module", "module-remap-source", "master=quillon_low.monitor", "source_name=quillon_low_in"},
            {"load-module", "module-null-sink", "sink_name=quillon_high"},
            {"load-module", "module-sine", "sink=quillon_high", "frequency=1320"},
            {"set-sink-volume", "quillon_high", "60%"},
            {"load-module", "module-remap-source", "master=quillon_high.monitor", "source_name=quillon_high_in"},
            {"unload-module", "module-sine-source"},
            {"set-default-source", "quillon_low_in"},
            {"set-default-sink", "quillon_sink"},
        };
        for (const QStringList &args : setup)
            ASSERT_EQ(pulse.pactl(args), 0) << args.join(' ').toStdString();
        FreshSystemDevices();
        for (const auto &d : SystemCaptureDevices()->Devices(PlatformMediaType::Sound)) {
            const std::string id = d.modelId + "|" + d.displayName;
            if (d.uniqueId == "quillon_low_in")
                low = id;
            if (d.uniqueId == "quillon_high_in")
                high = id;
            if (d.uniqueId == "quillon_sink.monitor")
                monitor = id;
        }
        ASSERT_FALSE(low.empty() || high.empty() || monitor.empty());

        ASSERT_TRUE(m_dir.isValid());
        m_settings = LoadShippedSettings(m_dir.path());
        ASSERT_TRUE(m_settings);
        m_boxes.install();
        auto global = m_settings->GetGlobal();
        global->Audio_volume(1.0);
        global->Set(settings::gkey::AudioMute, false);
        global->Set(settings::gkey::AudioAutoMix, false);
        global->Set(settings::gkey::preview_audio, true);
        global->Set(settings::gkey::source_time_out, 10000);

        // The program's start-up: the root with every node, initialised.
        root = StartProgramTree();
        mixer = MixerUnder(root);
        ASSERT_NE(mixer, nullptr);
        // Stored after the start-up, which sets the inputs up for the
        // chosen video source.
        std::vector<AudioDevicesBlobEntry> stored(2);
        stored[0].deviceId = low;
        stored[0].sourceId = 0;
        stored[1].deviceId = high;
        stored[1].sourceId = 1;
        std::string scrambled;
        Base64Encrypt(audio_blob::Write(stored), scrambled);
        global->SetItemContent(settings::gkey::audio_devices.name, scrambled);

        // Listen first: the recorder hands nothing on until its clock model
        // has settled.
        recorder.Setparent(&ears);
        recorder.SetDevice(monitor);
        ASSERT_TRUE(recorder.Init());
        ASSERT_TRUE(recorder.Start());
        ASSERT_TRUE(WaitFor([&] { return ears.HeardAny(); }, 20000));
    }

    void TearDown() override
    {
        recorder.Stop();
        EndProgramTree();
    }

    // The preferences' mixer button.
    AudioMixerWindow *OpenForTheSettings()
    {
        AudioGrabberStartForSettingCmd start(false, true, true, false);
        root->execCommand(&start);
        ShowAudioMixerCmd show(nullptr, true);
        root->execCommand(&show);
        return mixer->window();
    }

    struct Heard
    {
        float peak = 0;
        double pitch = 0;
    };
    // Listens in half-second windows until one satisfies wanted, for up to
    // ten seconds (the monitor plays a few seconds late, later on a busy
    // machine); the last window heard.
    Heard HearUntil(const std::function<bool(const Heard &)> &wanted)
    {
        Heard h;
        QElapsedTimer t;
        t.start();
        do {
            const size_t from = ears.Mark();
            Pump(500);
            h = {ears.PeakSince(from), ears.LoudFrequency(from)};
        } while (!wanted(h) && t.elapsed() < 10000);
        return h;
    }

    static void Shot(QWidget *w, const char *name)
    {
        SaveScreenshot(QString::fromLatin1(name), w->grab().toImage(), QStringLiteral("mixer"));
    }

    PrivatePulseAudio pulse;
    std::string low, high, monitor;
    QTemporaryDir m_dir;
    std::unique_ptr<settings::HarvolySettings> m_settings;
    PostedCommandRunner m_posted;
    BoxRecorder m_boxes;
    GlobalCommander *root = nullptr;
    AudioMixerCommander *mixer = nullptr;
    Ears ears;
    AudioRecorderQuickTime recorder;
};

} // namespace

TEST_F(MixerLive, TheMixerShowsAndPlaysTheTonesAndTheCloseButtonEndsTheTest)
{
    AudioMixerWindow *w = OpenForTheSettings();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(root->broadcast().state(), BS_AUDIO_SETUP_TEST);
    ASSERT_EQ(w->m_audioLines.size(), 2u);
    EXPECT_EQ(w->GetAudioDeviceId(0), low);
    EXPECT_EQ(w->GetAudioDeviceId(1), high);
    AudioMixerLine *lowRow = w->m_audioLines[0];
    AudioMixerLine *highRow = w->m_audioLines[1];

    // The meters rise from silence and follow their tone.
    // (A silent meter lights its peak tick alone.)
    const auto moving = [&] {
        return Lit(lowRow->m_uvMeterLeft, "uvmeter_h_gray.png") > 100 &&
               Lit(highRow->m_uvMeterLeft, "uvmeter_h_gray.png") > 100 && Lit(w->m_uvMeterLeft, "uvmeter_v_gray.png") > 100;
    };
    EXPECT_LT(Lit(lowRow->m_uvMeterLeft, "uvmeter_h_gray.png"), 100) << "silent before the sound arrives";
    ASSERT_TRUE(WaitFor(moving, 30000))
        << "meters still dark: " << Lit(lowRow->m_uvMeterLeft, "uvmeter_h_gray.png") << " "
        << Lit(highRow->m_uvMeterLeft, "uvmeter_h_gray.png") << " " << Lit(w->m_uvMeterLeft, "uvmeter_v_gray.png");
    int louder = 0, samples = 0;
    for (int i = 0; i < 10; ++i, ++samples) {
        Pump(100);
        louder += Lit(lowRow->m_uvMeterLeft, "uvmeter_h_gray.png") > Lit(highRow->m_uvMeterLeft, "uvmeter_h_gray.png");
    }
    EXPECT_GE(louder, samples - 2) << "the louder tone lights more";
    Shot(w, "live_tones");

    // The headphone monitor plays the mix.
    ASSERT_TRUE(w->m_checkHeadphoneMonitor->isChecked());
    EXPECT_GT(HearUntil([](const Heard &h) { return h.peak > 0.05f; }).peak, 0.05f);

    // A row's mute silences that input alone.
    const auto near = [](double pitch, double hz) { return std::fabs(pitch - hz) < hz * 0.08; };
    highRow->m_checkMute->setChecked(true);
    EXPECT_NEAR(HearUntil([&](const Heard &h) { return near(h.pitch, 440); }).pitch, 440.0, 35.0);
    highRow->m_checkMute->setChecked(false);
    lowRow->m_checkMute->setChecked(true);
    EXPECT_NEAR(HearUntil([&](const Heard &h) { return near(h.pitch, 1320); }).pitch, 1320.0, 105.0);
    lowRow->m_checkMute->setChecked(false);

    // As a user would: delete the high tone's row, add a source and choose
    // that input again in it; the new row lights up and is heard.
    highRow->m_btnDelete->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(w->m_audioLines.size(), 1u);
    EXPECT_NEAR(HearUntil([&](const Heard &h) { return near(h.pitch, 440); }).pitch, 440.0, 35.0);
    w->m_btnNewSource->click();
    ASSERT_EQ(w->m_audioLines.size(), 2u);
    AudioMixerLine *added = w->m_audioLines[1];
    EXPECT_FALSE(added->m_checkMute->isEnabled());
    const int item = added->m_comboSource->findData(QString::fromStdString(high));
    ASSERT_GE(item, 0);
    added->m_comboSource->setCurrentIndex(item);
    emit added->m_comboSource->activated(item);
    EXPECT_TRUE(WaitFor(
        [&] { return added->m_checkMute->isEnabled() && Lit(added->m_uvMeterLeft, "uvmeter_h_gray.png") > 100; },
        20000))
        << "the chosen input is opened and measured";
    added->m_sliderVolume->setValue(600);
    EXPECT_GT(HearUntil([&](const Heard &h) { return h.peak > 0.05f; }).peak, 0.05f);
    added->m_checkMute->setChecked(true);
    lowRow->m_checkMute->setChecked(true);
    EXPECT_LT(HearUntil([](const Heard &h) { return h.peak < 0.01f; }).peak, 0.01f) << "both inputs muted";
    added->m_checkMute->setChecked(false);
    EXPECT_NEAR(HearUntil([&](const Heard &h) { return near(h.pitch, 1320); }).pitch, 1320.0, 105.0);
    lowRow->m_checkMute->setChecked(false);

    // The master mute silences the monitor and shows the master meters
    // muted; unmuting brings the sound back.
    w->m_checkMasterMute->setChecked(true);
    EXPECT_LT(HearUntil([](const Heard &h) { return h.peak < 0.01f; }).peak, 0.01f);
    const QImage dark = QImage(QStringLiteral(":/res/transp/AudioMixWnd/uvmeter_v_dark.png"))
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage master = Painted(w->m_uvMeterLeft);
    EXPECT_EQ(master.pixel(5, 240), dark.pixel(5, 240)) << "the lit part drawn dark";
    w->m_checkMasterMute->setChecked(false);
    const Heard back = HearUntil([](const Heard &h) { return h.peak > 0.05f; });
    EXPECT_GT(back.peak, 0.05f);

    // A lower master gain is heard lower.
    w->m_sliderMasterVolume->setValue(128); // a quarter
    const Heard lower = HearUntil([&](const Heard &h) { return h.peak > 0.0f && h.peak < back.peak * 0.5f; });
    EXPECT_GT(lower.peak, 0.0f);
    EXPECT_LT(lower.peak, back.peak * 0.5f);

    // The close button stores the master and ends the test.
    w->m_btnClose->click();
    PostedCommandRunner::Drain();
    EXPECT_EQ(mixer->window(), nullptr);
    EXPECT_DOUBLE_EQ(m_settings->GetGlobal()->Audio_volume(), 0.25);
    EXPECT_TRUE(WaitFor([&] { return root->broadcast().state() == BS_IDLE; }, 10000));
}
