// The preferences' SAVE on the program's own tree (the real encoder side
// answers the video settings, the real mixer and audio grabber store their
// part), over a private copy of the shipped settings files that is read back
// from disk after every save and loaded again before the dialog reopens.

#include "ui/preferences/SettingsCommander.h"

#include "Codec/H264vSoftsEncoder.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/DeviceCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/VideoCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/BroadcastStateMachine.h"
#include "platform/V4Encoder.h"
#include "PreferencesTestSupport.h"
#include "settings/FrameRateStandart.h"
#include "support/CommandRecorder.h"
#include "support/FullDisk.h"
#include "support/NodeTestSupport.h"
#include "support/PrivatePulseAudio.h"
#include "support/PrivateSettings.h"
#include "support/ProgramTree.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Edit.h"
#include "toolkit/EditHotKey.h"
#include "toolkit/Label.h"
#include "toolkit/MessageWindow.h"
#include "toolkit/Slider.h"
#include "ui/preferences/SettingsWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using settings::SettingsLevelType;
using Fields = CommandRecorder::Fields;
using Files = std::map<QString, QByteArray>;

constexpr SettingsLevelType kNormal = settings::SETTINGS_LEVEL_NORMAL;
constexpr SettingsLevelType kCustom = settings::SETTINGS_LEVEL_CUSTOM;
constexpr SettingsLevelType kMulti = settings::SETTINGS_LEVEL_MEDIUM_MOBILE;

// Every settings file of a folder, by name.
Files ReadFiles(const QString &folder)
{
    Files out;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        QFile f(QDir(folder).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out[name] = f.readAll();
    }
    return out;
}

// The names of the files that differ between two snapshots.
QStringList Changed(const Files &before, const Files &after)
{
    QStringList out;
    for (const auto &[name, data] : after) {
        const auto found = before.find(name);
        if (found == before.end() || found->second != data)
            out << name;
    }
    return out;
}

// A key's text as the file on disk holds it: section "global", "general" or
// "h264"; "<missing>" when the file or the key is not there.
std::string OnDisk(const QString &path, const char *section, const std::string &key)
{
    pugi::xml_document doc;
    if (!doc.load_file(QFile::encodeName(path).constData()))
        return "<missing>";
    const pugi::xml_node node = doc.child("settings").child(section).child(key.c_str());
    return node ? node.text().as_string() : "<missing>";
}

// The visible widget of a class given by name (the mixer's window belongs to
// another window family).
QWidget *Visible(const char *className)
{
    for (QWidget *w : QApplication::allWidgets())
        if (std::strcmp(w->metaObject()->className(), className) == 0 && w->isVisible())
            return w;
    return nullptr;
}

// Stands for a camera whose rate is above what the frame-rate field takes:
// answers the device's rate after the tree's own nodes.
class FastCamera : public CommandTarget
{
public:
    FastCamera() : CommandTarget(nullptr, "FastCamera", false) {}
    void execCommand(Command *cmd) override
    {
        if (cmd->type() == cmd_id::GetSettingDeviceFpsCmd && fps > 0) {
            auto *ask = static_cast<GetSettingDeviceFpsCmd *>(cmd);
            ask->m_ticksPerFrame = 1000;
            ask->m_ticksPerSecond = long(fps * 1000);
        }
    }
    double fps = 0;
};

// A key press and release as X11 delivers them, with the key's keysym.
void PressKey(QWidget *edit, int key, Qt::KeyboardModifiers modifiers, quint32 keysym, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, 0, keysym, 0, text);
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, 0, keysym, 0, text);
    QApplication::sendEvent(edit, &release);
}

class SettingsSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_boxes.install();
        Start();
        recorder = std::make_shared<CommandRecorder>();
        recorder->Watch<TryToApplyVideoSettingsCmd>([](const TryToApplyVideoSettingsCmd &c) {
            return Fields{c.m_width, c.m_height, c.m_bitrate, c.m_keyFrameInterval, c.m_answerWidth, c.m_answerHeight,
                          c.m_answerBitrate, c.m_answerKeyFrameInterval, c.m_applied};
        });
        recorder->Watch<ApplyVideoSettingsCmd>([](const ApplyVideoSettingsCmd &c) {
            return Fields{c.m_height, c.m_width, (long long)(c.m_fps * 1000), c.m_bitrate, c.m_keyFrameInterval,
                          c.m_higherProfile};
        });
        recorder->Watch<HideAudioMixerCmd>([](const HideAudioMixerCmd &c) { return Fields{c.m_storeSettings}; });
        recorder->Watch<SaveAudioMixerDevicesCmd>([](const SaveAudioMixerDevicesCmd &) { return Fields{}; });
        recorder->Watch<UpdateQualityComboCmd>([](const UpdateQualityComboCmd &) { return Fields{}; });
        root->addCommandTarget(recorder);
        camera = std::make_shared<FastCamera>();
        root->addCommandTarget(camera);
    }

    void TearDown() override { EndProgramTree(); }

    // The program's tree as its start-up builds it, over the files as they
    // are now.
    void Start()
    {
        FreshSystemDevices();
        SetMainThread();
        Reload();
        root = StartProgramTree();
        preferences = PreferencesUnder(root);
        ASSERT_NE(nullptr, preferences);
    }

    // The store built again from the files, its level made current as the
    // program's start-up does.
    void Reload()
    {
        files.Reload();
        store().SetCurrentSettingsLevel(SettingsLevelType(store().GetGlobal()->Get(settings::gkey::settings_level)));
    }

    settings::HarvolySettings &store() { return files.store(); }
    SettingsWindow *w() { return preferences->m_window; }
    QString path(const QString &name) const { return QDir(files.folder()).filePath(name); }
    QString levelFile(SettingsLevelType level) { return store().GetGeneralLevel(level)->FilePath(); }
    std::string global(const std::string &key) { return OnDisk(files.globalFile(), "global", key); }
    std::string general(SettingsLevelType level, const std::string &key)
    {
        return OnDisk(levelFile(level), "general", key);
    }
    std::string h264(SettingsLevelType level, const std::string &key) { return OnDisk(levelFile(level), "h264", key); }

    // Makes level current with "Device rate" off (so that the frame-rate
    // field is the user's), lets an opening fill what it fills, saves, and
    // returns the files as they are on disk then.
    Files Baseline(SettingsLevelType level = kCustom)
    {
        store().SetCurrentSettingsLevel(level);
        store().GetGlobal()->Set(settings::gkey::device_rate, false);
        Open([&] { w()->m_btnCancel->click(); });
        EXPECT_TRUE(store().Save());
        recorder->clear();
        m_boxes.boxes.clear();
        return ReadFiles(files.folder());
    }

    // The dialog over a plain parent, as the main window's action opens it,
    // with inside run in its modal loop.
    void Open(const std::function<void()> &inside)
    {
        RunInDialog(
            w(),
            [&] {
                ShowSettingsCmd show(&parent);
                root->execCommand(&show);
            },
            inside);
        PostedCommandRunner::Drain();
    }

    // SAVE as a click; true when the dialog closed.
    bool Save()
    {
        QTest::mouseClick(w()->m_btnSave, Qt::LeftButton);
        return !w()->isVisible();
    }

    // The video fields of the VIDEO page, as typed.
    void Video(const char *rate, const char *bitrate, const char *keyframes, const char *width, const char *height)
    {
        w()->m_comboVideoTargetFrameRate->lineEdit()->setText(QString::fromLatin1(rate));
        w()->m_editVideoTargetBitrate->setText(QString::fromLatin1(bitrate));
        w()->m_editKeyframeInterval->setText(QString::fromLatin1(keyframes));
        w()->m_editOutputX->setText(QString::fromLatin1(width));
        w()->m_editOutputY->setText(QString::fromLatin1(height));
    }

    static void Choose(QComboBox *combo, int index)
    {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // The store still as the files hold it: saving it changes no byte.
    void ExpectStoreAsOnDisk(const Files &before)
    {
        EXPECT_TRUE(store().Save());
        EXPECT_EQ(QStringList(), Changed(before, ReadFiles(files.folder()))) << "the store holds no change";
    }

    int count(int type) const
    {
        int n = 0;
        for (int t : recorder->types())
            n += t == type;
        return n;
    }

    // The box up now, drawn centred over the dialog, saved as name.
    void ShotOfBoxOverDialog(const QString &name)
    {
        MessageWindow *box = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<MessageWindow *>(top))
                box = b;
        ASSERT_NE(nullptr, box);
        QImage image = w()->grab().toImage();
        const QImage front = box->grab().toImage();
        QPainter painter(&image);
        painter.drawImage((image.width() - front.width()) / 2, (image.height() - front.height()) / 2, front);
        painter.end();
        SaveScreenshot(name, image, QStringLiteral("preferences"));
    }

    PrivatePulseAudio pulse;
    PrivateSettings files;
    PostedCommandRunner m_posted;
    BoxRecorder m_boxes;
    QWidget parent;
    GlobalCommander *root = nullptr;
    SettingsCommander *preferences = nullptr;
    std::shared_ptr<CommandRecorder> recorder;
    std::shared_ptr<FastCamera> camera;
};

} // namespace

// Every written control: a value other than the stored one, SAVE, the value
// in the file on disk; the store built again from the files; the dialog
// reopened shows it.
TEST_F(SettingsSave, EveryControlToTheFilesAndBack)
{
    Baseline(kCustom);
    const QString background = path(QStringLiteral("backdrop.png"));
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    using Check = CheckBox *SettingsWindow::*;
    const std::pair<Check, const char *> checks[] = {
        {&SettingsWindow::m_checkRemoveDelay, "antilag_use"},
        {&SettingsWindow::m_checkCropToMatch, "camera_auto_crop"},
        {&SettingsWindow::m_checkAllowSpiking, "allow_skiping"},
        {&SettingsWindow::m_checkLockRatio, "keep_ratio"},
        {&SettingsWindow::m_checkUseLogServer, "publish_to_test_server"},
        {&SettingsWindow::m_checkColorCorrection, "show_color_correction_window"},
        {&SettingsWindow::m_checkMute, "AudioMuteCam"},
        {&SettingsWindow::m_checkScreenAudio, "AudioMuteScreen"},
        {&SettingsWindow::m_checkShowMouse, "g_recordcursor"},
        {&SettingsWindow::m_checkShowPreview, "display_prewiev_result"},
        {&SettingsWindow::m_checkSeparateWindow, "display_prewiev_in_win_result"},
        {&SettingsWindow::m_checkHighlightMouse, "g_highlightcursor"},
        {&SettingsWindow::m_checkMinimizeWindow, "minimizeOnStart"},
        {&SettingsWindow::m_checkAlwaysOnTop, "alwaysOnTop"},
        {&SettingsWindow::m_checkOnlyHighestQuality, "record_only_highest"},
        {&SettingsWindow::m_checkSaveVideoToFile, "savetofile"},
        {&SettingsWindow::m_checkNoQualitySuggestions, "neverresolutionscreen"},
        {&SettingsWindow::m_checkLanguage, "language_selection"},
        {&SettingsWindow::m_checkSecondMonitor, "start_capture_2nd_mon"},
        {&SettingsWindow::m_checkRestartStream, "restart_stream"},
        {&SettingsWindow::m_checkEnable3D, "enable_3d_streaming"},
    };
    std::map<std::string, bool> toggled;
    bool mixerOpened = false;
    int masterPosition = -1;
    Open([&] {
        SettingsWindow *d = w();
        for (const auto &[box, key] : checks) {
            toggled[key] = !(d->*box)->isChecked();
            (d->*box)->setChecked(toggled[key]);
        }
        Choose(d->m_comboInputAspect, 1); // 4/3
        d->m_comboAspectRatio->setCurrentIndex(0);
        Video("25", "1234", "75", "800", "600");
        emit d->m_comboVideoTargetFrameRate->lineEdit()->editingFinished();
        d->m_checkDeviceRate->setChecked(true); // stored off by the baseline; the typed rate stays the edited one
        Choose(d->m_comboAudioSamplingRate, d->m_comboAudioSamplingRate->findData(48000));
        Choose(d->m_comboAudioChannels, 1); // mono, written at once
        Choose(d->m_comboAudioTargetBitrate, d->m_comboAudioTargetBitrate->findText(QStringLiteral("128")));
        d->m_sliderCameraAudio->setValue(500);
        d->m_sliderScreenAudio->setValue(250);
        d->m_editHighlightMouse->setText(QStringLiteral("40"));
        d->m_editRestartStreamInterval->setText(QStringLiteral("12"));
        preferences->m_backgroundImagePath = background;
        d->m_comboLanguage->setCurrentIndex(1);
        d->m_comboRenderMethod->setCurrentIndex(d->m_comboRenderMethod->findData(1));
        d->m_combo3DLayout->setCurrentIndex(d->m_combo3DLayout->findData(2));
        d->m_editHotKey[0]->setHotKeyData({'K', uint32_t(ctrlShift), -1, 0});
        d->m_editHotKey[6]->setHotKeyData({'K', uint32_t(Qt::ShiftModifier), -1, 0}); // 2D mix: the same key, Shift alone
        d->m_editHotKey[5]->setHotKeyData({'J', uint32_t(Qt::AltModifier), 'M', 0}); // 3D mix
        // The mixer stores its master volume and mute as SAVE closes it.
        QTest::mouseClick(d->m_btnAudioMixerSpawner, Qt::LeftButton);
        if (QWidget *mixer = Visible("AudioMixerWindow")) {
            mixerOpened = true;
            const QObjectList children = mixer->children();
            for (int i = 1; i < children.size(); ++i) {
                auto *slider = qobject_cast<Slider *>(children[i]);
                auto *mute = qobject_cast<CheckBox *>(children[i - 1]);
                if (slider && mute && slider->orientation() == Qt::Vertical) {
                    masterPosition = 300;
                    slider->setValue(masterPosition);
                    mute->setChecked(!store().GetGlobal()->Get(settings::gkey::AudioMute));
                    toggled["AudioMute"] = mute->isChecked();
                }
            }
        }
        EXPECT_TRUE(Save()) << m_boxes.lines().join(QLatin1Char(10)).toStdString();
    });
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.lines().join(QLatin1Char('\n')).toStdString();
    // The mixer's audio test ends after the save; the files are read once it
    // has (its end stores the mix's devices in the store, not in the files).
    EXPECT_TRUE(WaitFor([&] { return root->broadcast().state() == BS_IDLE; }, 10000));
    PostedCommandRunner::Drain();

    for (const auto &[box, key] : checks) {
        SCOPED_TRACE(key);
        EXPECT_EQ(toggled[key] ? "true" : "false", global(key));
    }
    struct Stored
    {
        const char *section;
        const char *key;
        std::string text;
    };
    const Stored stored[] = {
        {"global", "device_rate", "true"},
        {"global", "InputAspectRatio", "403"},
        {"general", "widget_width", "800"},
        {"general", "widget_height", "600"},
        {"general", "aspect_ratio", "1"},
        {"general", "frames_per_second", "25000"},
        {"h264", "video_bitrate", "1234"},
        {"general", "keyFramesEvery", "75"},
        {"general", "audio_samples_per_seconds", "48000"},
        {"general", "audio_num_channels", "1"},
        {"general", "audio_bitrate_mono", "128"},
        {"global", "AudioVolCam", "500"},
        {"global", "AudioVolScreen", "250"},
        {"global", "g_highlightsize", "40"},
        {"global", "restart_stream_interval", "12"},
        {"global", "effect_background_image_path", background.toUtf8().toBase64().toStdString()},
        {"global", "language_id", "ru"},
        {"global", "effect_render_mothod", "1"},
        {"global", "orientation_3d", "2"},
        {"global", "SH_RECORD", std::to_string('K') + " " + std::to_string(ctrlShift) + " -1 0"},
        {"global", "SH_DESKTOP_WEB", std::to_string('K') + " " + std::to_string(uint32_t(Qt::ShiftModifier)) + " -1 0"},
        {"global", "SH_DESKTOP_WEB_3D", std::to_string('J') + " " + std::to_string(int(Qt::AltModifier)) + " " +
                                            std::to_string('M') + " 0"},
        {"global", "SH_STOP", "-1 0 -1 0"},
        {"global", "settings_level", "10"},
    };
    for (const Stored &s : stored) {
        SCOPED_TRACE(s.key);
        const std::string text = std::strcmp(s.section, "global") == 0 ? global(s.key)
                                  : std::strcmp(s.section, "h264") == 0 ? h264(kCustom, s.key)
                                                                         : general(kCustom, s.key);
        EXPECT_EQ(s.text, text);
    }
    if (mixerOpened && masterPosition >= 0) {
        EXPECT_NE("100000", global("AudioVolume")) << "the master volume moved off unity";
        EXPECT_EQ(toggled["AudioMute"] ? "true" : "false", global("AudioMute"));
    } else {
        std::printf("the mixer's master row was not reached here (no audio test)\n");
    }
    EXPECT_EQ((std::vector<Fields>{{}}), recorder->fieldsOf<SaveAudioMixerDevicesCmd>());
    EXPECT_EQ((std::vector<Fields>{{1}}), recorder->fieldsOf<HideAudioMixerCmd>());
    EXPECT_EQ(1, count(cmd_id::UpdateQualityComboCmd));

    // Built again from the files, the dialog shows every value.
    const double savedVolume = store().GetGlobal()->Audio_volume();
    Reload();
    Open([&] {
        SettingsWindow *d = w();
        for (const auto &[box, key] : checks) {
            SCOPED_TRACE(key);
            EXPECT_EQ(toggled[key], (d->*box)->isChecked());
        }
        EXPECT_TRUE(d->m_checkDeviceRate->isChecked());
        EXPECT_EQ(403, d->m_comboInputAspect->currentData().toInt());
        EXPECT_EQ(QStringLiteral("800"), d->m_editOutputX->text());
        EXPECT_EQ(QStringLiteral("600"), d->m_editOutputY->text());
        EXPECT_EQ(0, d->m_comboAspectRatio->currentIndex());
        EXPECT_DOUBLE_EQ(25.0, preferences->m_editedFrameRate);
        EXPECT_EQ(QStringLiteral("1234"), d->m_editVideoTargetBitrate->text());
        EXPECT_EQ(QStringLiteral("75"), d->m_editKeyframeInterval->text());
        EXPECT_EQ(48000, d->m_comboAudioSamplingRate->currentData().toInt());
        EXPECT_EQ(1, d->m_comboAudioChannels->currentIndex());
        EXPECT_EQ(QStringLiteral("128"), d->m_comboAudioTargetBitrate->currentText());
        EXPECT_EQ(500, d->m_sliderCameraAudio->value());
        EXPECT_EQ(250, d->m_sliderScreenAudio->value());
        EXPECT_EQ(QStringLiteral("40"), d->m_editHighlightMouse->text());
        EXPECT_EQ(QStringLiteral("12"), d->m_editRestartStreamInterval->text());
        EXPECT_EQ(background, preferences->m_backgroundImagePath);
        EXPECT_EQ(QStringLiteral("backdrop.png"), d->m_labelBackgroundFile->text());
        EXPECT_EQ(1, d->m_comboLanguage->currentIndex());
        EXPECT_EQ(1, d->m_comboRenderMethod->currentData().toInt());
        EXPECT_EQ(2, d->m_combo3DLayout->currentData().toInt());
        const HotKeyData *start = d->m_editHotKey[0]->getHotKeyData();
        EXPECT_EQ('K', start->getKeyCode());
        EXPECT_EQ(Qt::KeyboardModifiers(ctrlShift), start->getKeyModif());
        EXPECT_EQ('J', d->m_editHotKey[5]->getHotKeyData()->getKeyCode());
        EXPECT_EQ('M', d->m_editHotKey[5]->getHotKeyData()->getDefaultKeyCode());
        EXPECT_EQ('K', d->m_editHotKey[6]->getHotKeyData()->getKeyCode());
        EXPECT_EQ(-1, d->m_editHotKey[1]->getHotKeyData()->getKeyCode());
        d->m_btnCancel->click();
    });
    EXPECT_DOUBLE_EQ(savedVolume, store().GetGlobal()->Audio_volume());
}

// Each check at and just past its bounds, text that is no number, several
// failures in one box in order, and a multi-quality level checking the frame
// rate only. A refused SAVE: one box, the dialog open with the input, the
// files and the store as before.
TEST_F(SettingsSave, ValidationRefusesWithOneBoxAndWritesNothing)
{
    const QString rateLine = QStringLiteral("Target frame rate should be in range 2-60\r\n");
    const QString bitrateLine = QStringLiteral("Bitrate should be in range 32-10000\r\n");
    const QString keyLine = QStringLiteral("Keyframe interval should be in range 1-300\r\n");
    const QString sizeLine = QStringLiteral("Resolution should be in range 64x64 - 1920x1200\r\n");
    struct Case
    {
        const char *name;
        SettingsLevelType level;
        const char *rate, *bitrate, *keyframes, *width, *height;
        QString text; // empty: accepted
    };
    const Case cases[] = {
        {"rate 1.99", kCustom, "1.99", "500", "60", "640", "360", rateLine},
        {"rate 60.5", kCustom, "60.5", "500", "60", "640", "360", rateLine},
        {"rate not a number", kCustom, "fast", "500", "60", "640", "360", rateLine},
        {"bitrate 31", kCustom, "30", "31", "60", "640", "360", bitrateLine},
        {"bitrate 10001", kCustom, "30", "10001", "60", "640", "360", bitrateLine},
        {"bitrate empty", kCustom, "30", "", "60", "640", "360", bitrateLine},
        {"keyframes 0", kCustom, "30", "500", "0", "640", "360", keyLine},
        {"keyframes 301", kCustom, "30", "500", "301", "640", "360", keyLine},
        {"keyframes text", kCustom, "30", "500", "x1", "640", "360", keyLine},
        {"width 1921", kCustom, "30", "500", "60", "1921", "1080", sizeLine},
        {"width 63", kCustom, "30", "500", "60", "63", "64", sizeLine},
        {"height 63", kCustom, "30", "500", "60", "640", "63", sizeLine},
        {"height 1201", kCustom, "30", "500", "60", "1600", "1201", sizeLine},
        {"height empty", kCustom, "30", "500", "60", "640", "", sizeLine},
        {"rate 70 and bitrate 20", kCustom, "70", "20", "60", "640", "360", rateLine + bitrateLine},
        {"all four", kCustom, "0", "0", "0", "0", "0", rateLine + bitrateLine + keyLine + sizeLine},
        {"multi-quality: rate 70", kMulti, "70", "--", "0", "--", "--", rateLine},
        {"lower bounds", kCustom, "2", "32", "1", "64", "64", QString()},
        {"upper bounds", kCustom, "60", "10000", "300", "1920", "1200", QString()},
        {"multi-quality: the rate alone is checked", kMulti, "25", "--", "0", "--", "--", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Files before = Baseline(c.level);
        const SettingsLevelType level = store().GetCurrentSettingsLevel();
        bool closed = false;
        QStringList shown;
        Open([&] {
            Video(c.rate, c.bitrate, c.keyframes, c.width, c.height);
            closed = Save();
            if (closed)
                return;
            shown = QStringList{w()->m_comboVideoTargetFrameRate->lineEdit()->text(), w()->m_editVideoTargetBitrate->text(),
                                w()->m_editKeyframeInterval->text(), w()->m_editOutputX->text(), w()->m_editOutputY->text()};
            w()->m_btnCancel->click();
        });
        if (c.text.isEmpty()) {
            EXPECT_TRUE(closed);
            EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.lines().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(1, count(cmd_id::UpdateQualityComboCmd));
            continue;
        }
        EXPECT_FALSE(closed) << "the dialog stays open";
        ASSERT_EQ(1u, m_boxes.boxes.size());
        EXPECT_EQ(QStringLiteral("Warning - Settings"), m_boxes.boxes[0].title);
        EXPECT_EQ(c.text, m_boxes.boxes[0].text);
        EXPECT_EQ(int(modal::Warning), m_boxes.boxes[0].icon);
        EXPECT_EQ((QStringList{QString::fromLatin1(c.rate), QString::fromLatin1(c.bitrate), QString::fromLatin1(c.keyframes),
                               QString::fromLatin1(c.width), QString::fromLatin1(c.height)}),
                  shown)
            << "the user's input stays";
        EXPECT_EQ(QStringList(), Changed(before, ReadFiles(files.folder())));
        EXPECT_EQ(level, store().GetCurrentSettingsLevel());
        EXPECT_EQ(0, count(cmd_id::UpdateQualityComboCmd));
        EXPECT_EQ(0, count(cmd_id::TryToApplyVideoSettingsCmd));
        EXPECT_EQ(0, count(cmd_id::SaveAudioMixerDevicesCmd));
        ExpectStoreAsOnDisk(before);
    }
}

// "Device rate" on: the field shows the camera's rate, which the user cannot
// edit; the check reads the edited rate, which is what is stored.
TEST_F(SettingsSave, DeviceRateAboveTheRangeDoesNotBlockSave)
{
    Baseline(kCustom);
    store().GetGlobal()->Set(settings::gkey::device_rate, true);
    camera->fps = 120;
    bool closed = false;
    QString shown;
    Open([&] {
        shown = w()->m_comboVideoTargetFrameRate->lineEdit()->text();
        closed = Save();
        if (!closed)
            w()->m_btnCancel->click();
    });
    EXPECT_EQ(QStringLiteral("120"), shown);
    EXPECT_TRUE(closed) << m_boxes.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ("24000", general(kCustom, "frames_per_second")) << "the edited rate, not the camera's";
}

// Equal keys are refused, naming both rows; the same key with other
// modifiers, and keys left without a key, are not. An emptied field is
// refused before anything is written. A key without a modifier is refused
// (it would be grabbed from every program), naming the row and the key.
TEST_F(SettingsSave, HotKeysDuplicateEmptyAndBare)
{
    const QString duplicate = QStringLiteral("Warning - Settings | Hotkeys is duplicate\r\n"
                                             "\"Broadcast Start\" and \"Green Brackets\" both use Ctrl+S.");
    const QString empty = QStringLiteral("Error - Hotkey | Empty hotkey");
    const auto bare = [](const char *row, const char *key) {
        return QStringLiteral("Warning - Settings | The hot key for \"%1\" is %2 alone. Hot keys work in every "
                              "program, so %2 would stop working there; press it together with Shift, Ctrl, Alt or Super.")
            .arg(QLatin1String(row), QLatin1String(key));
    };
    constexpr int kEsc = 53, kS = 1, kF1 = 122;
    struct Case
    {
        const char *name;
        std::function<void(EditHotKey **)> set;
        QString box; // empty: accepted
    };
    const Case cases[] = {
        {"two equal keys",
         [](EditHotKey **e) {
             e[0]->setHotKeyData({kS, uint32_t(Qt::ControlModifier), -1, 0});
             e[9]->setHotKeyData({kS, uint32_t(Qt::ControlModifier), -1, 0});
         },
         duplicate},
        {"an emptied field", [](EditHotKey **e) { e[3]->clear(); }, empty},
        {"empty and duplicate: the duplicate first",
         [](EditHotKey **e) {
             e[0]->setHotKeyData({kS, uint32_t(Qt::ControlModifier), -1, 0});
             e[9]->setHotKeyData({kS, uint32_t(Qt::ControlModifier), -1, 0});
             e[4]->clear();
         },
         duplicate},
        // Regression: the first key pressed on the page (Escape) became a
        // system-wide hot key.
        {"Escape alone", [](EditHotKey **e) { e[0]->setHotKeyData({kEsc, 0, -1, 0}); }, bare("Broadcast Start", "Esc")},
        {"a letter alone", [](EditHotKey **e) { e[5]->setHotKeyData({kS, 0, -1, 0}); }, bare("3D mix", "S")},
        {"a function key alone", [](EditHotKey **e) { e[9]->setHotKeyData({kF1, 0, -1, 0}); },
         bare("Green Brackets", "F1")},
        {"bare and duplicate: the bare key first",
         [](EditHotKey **e) {
             e[1]->setHotKeyData({kS, 0, -1, 0});
             e[2]->setHotKeyData({kS, 0, -1, 0});
         },
         bare("Broadcast Stop", "S")},
        {"keypad flag is no modifier",
         [](EditHotKey **e) { e[3]->setHotKeyData({kEsc, uint32_t(Qt::KeypadModifier), -1, 0}); },
         bare("Zoom out", "Esc")},
        {"Escape with Shift, Super, Ctrl or Alt",
         [](EditHotKey **e) {
             e[0]->setHotKeyData({kEsc, uint32_t(Qt::ShiftModifier), -1, 0});
             e[1]->setHotKeyData({kEsc, uint32_t(Qt::MetaModifier), -1, 0});
             e[2]->setHotKeyData({kEsc, uint32_t(Qt::ControlModifier), -1, 0});
             e[3]->setHotKeyData({kEsc, uint32_t(Qt::AltModifier), -1, 0});
         },
         QString()},
        {"the same key with other modifiers",
         [](EditHotKey **e) {
             e[0]->setHotKeyData({kS, uint32_t(Qt::ControlModifier), -1, 0});
             e[1]->setHotKeyData({kS, uint32_t(Qt::ShiftModifier), -1, 0});
         },
         QString()},
        {"no keys at all", [](EditHotKey **) {}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Files before = Baseline(kNormal);
        bool closed = false;
        m_boxes.whileShown = [&](const BoxRecorder::Box &box) {
            if (box.title == QStringLiteral("Error - Hotkey"))
                ShotOfBoxOverDialog(QStringLiteral("save_empty_hotkey_box"));
            else if (QString::fromLatin1(c.name) == QLatin1String("Escape alone"))
                ShotOfBoxOverDialog(QStringLiteral("save_bare_hotkey_box"));
            else if (QString::fromLatin1(c.name) == QLatin1String("two equal keys"))
                ShotOfBoxOverDialog(QStringLiteral("save_duplicate_hotkey_box"));
        };
        Open([&] {
            w()->m_btnTabHotkeys->click();
            w()->m_checkUseLogServer->setChecked(!w()->m_checkUseLogServer->isChecked());
            w()->m_editVideoTargetBitrate->setText(QStringLiteral("900"));
            c.set(w()->m_editHotKey);
            closed = Save();
            if (!closed)
                w()->m_btnCancel->click();
        });
        m_boxes.whileShown = nullptr;
        if (c.box.isEmpty()) {
            EXPECT_TRUE(closed);
            EXPECT_TRUE(m_boxes.boxes.empty());
            continue;
        }
        EXPECT_FALSE(closed);
        EXPECT_EQ(QStringList{c.box}, m_boxes.lines());
        EXPECT_EQ(QStringList(), Changed(before, ReadFiles(files.folder())));
        EXPECT_EQ(kNormal, store().GetCurrentSettingsLevel()) << "no switch to the custom level";
        EXPECT_EQ((std::vector<Fields>{{0}}), recorder->fieldsOf<HideAudioMixerCmd>()) << "only the cancel closed the mixer";
        ExpectStoreAsOnDisk(before);
    }
}

// An edited preset becomes the custom level and keeps its own file; the
// custom aspect alone does the same; on the custom level the save writes
// there and switches nothing.
TEST_F(SettingsSave, EditedPresetBecomesTheCustomLevel)
{
    const QString normal = QFileInfo(levelFile(kNormal)).fileName();
    const QString custom = QFileInfo(levelFile(kCustom)).fileName();
    struct Case
    {
        const char *name;
        SettingsLevelType level;
        std::function<void(SettingsWindow *)> edit;
        const char *bitrate; // stored in the custom level
    };
    const Case cases[] = {
        {"bitrate of Normal", kNormal, [](SettingsWindow *d) { d->m_editVideoTargetBitrate->setText(QStringLiteral("777")); },
         "777"},
        {"custom aspect alone", kNormal, [](SettingsWindow *d) { d->m_comboAspectRatio->setCurrentIndex(2); }, nullptr},
        {"bitrate of the custom level", kCustom,
         [](SettingsWindow *d) { d->m_editVideoTargetBitrate->setText(QStringLiteral("555")); }, "555"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Files before = Baseline(c.level);
        const std::string presetBitrate = h264(kNormal, "video_bitrate");
        const std::string presetWidth = general(kNormal, "widget_width");
        bool closed = false;
        Open([&] {
            c.edit(w());
            closed = Save();
        });
        ASSERT_TRUE(closed);
        EXPECT_EQ(kCustom, store().GetCurrentSettingsLevel());
        EXPECT_EQ("10", global("settings_level"));
        const QStringList changed = Changed(before, ReadFiles(files.folder()));
        EXPECT_FALSE(changed.contains(normal)) << changed.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(changed.contains(custom));
        if (c.level == kCustom) {
            QStringList others = changed;
            others.removeAll(custom);
            others.removeAll(QStringLiteral("quillon_global.xml"));
            EXPECT_EQ(QStringList(), others) << "no other level is touched";
        }
        if (c.bitrate)
            EXPECT_EQ(c.bitrate, h264(kCustom, "video_bitrate"));
        else
            EXPECT_EQ(presetWidth, general(kCustom, "widget_width")) << "the preset's size copied";
        EXPECT_EQ(1, count(cmd_id::UpdateQualityComboCmd));
    }
}

// A multi-quality level: the frame rate goes to every member level, the
// single-level rows are skipped, the level stays.
TEST_F(SettingsSave, MultiQualityWritesTheRateToEveryMember)
{
    const Files before = Baseline(kMulti);
    const std::vector<SettingsLevelType> members = store().GetMultiQualityProfiles(kMulti);
    ASSERT_FALSE(members.empty());
    const std::string keepRatio = global("keep_ratio");
    const std::string logServer = global("publish_to_test_server");
    const std::string showMouse = global("g_recordcursor");
    bool closed = false;
    Open([&] {
        w()->m_comboVideoTargetFrameRate->lineEdit()->setText(QStringLiteral("20"));
        w()->m_checkLockRatio->setChecked(!w()->m_checkLockRatio->isChecked());
        w()->m_checkUseLogServer->setChecked(!w()->m_checkUseLogServer->isChecked());
        w()->m_checkShowMouse->setChecked(!w()->m_checkShowMouse->isChecked());
        closed = Save();
    });
    ASSERT_TRUE(closed) << m_boxes.lines().join(QLatin1Char('\n')).toStdString();
    for (SettingsLevelType member : members) {
        SCOPED_TRACE(member);
        EXPECT_EQ("20000", general(member, "frames_per_second"));
    }
    EXPECT_EQ(keepRatio, global("keep_ratio")) << "a single-level row";
    EXPECT_EQ(logServer, global("publish_to_test_server")) << "a single-level row";
    EXPECT_NE(showMouse, global("g_recordcursor")) << "a row of every level";
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(kMulti, store().GetCurrentSettingsLevel());
    EXPECT_EQ(std::to_string(int(kMulti)), global("settings_level"));
    EXPECT_EQ(1, count(cmd_id::TryToApplyVideoSettingsCmd));
}

// What the encoder node answers is what the files hold and the reopened
// dialog shows: a size it rounds on a single level; on a multi-quality
// level a bitrate and a key-frame interval it clamps.
TEST_F(SettingsSave, TheEncodersAnswerIsStored)
{
    Baseline(kCustom);
    Open([&] {
        w()->m_checkLockRatio->setChecked(false);
        w()->m_comboAspectRatio->setCurrentIndex(2);
        Video("30", "2000", "90", "642", "481");
        EXPECT_TRUE(Save());
    });
    ASSERT_EQ(1u, recorder->fieldsOf<TryToApplyVideoSettingsCmd>().size());
    EXPECT_EQ((Fields{642, 481, 2000, 90, 644, 484, 2000, 90, 1}), recorder->fieldsOf<TryToApplyVideoSettingsCmd>()[0]);
    EXPECT_EQ((std::vector<Fields>{{484, 644, 30000, 2000, 90, 0}}), recorder->fieldsOf<ApplyVideoSettingsCmd>())
        << "height first, the answered values, the trailing flag clear";
    EXPECT_EQ("644", general(kCustom, "widget_width"));
    EXPECT_EQ("484", general(kCustom, "widget_height"));
    Reload();
    Open([&] {
        EXPECT_EQ(QStringLiteral("644"), w()->m_editOutputX->text());
        EXPECT_EQ(QStringLiteral("484"), w()->m_editOutputY->text());
        w()->m_btnCancel->click();
    });

    // Stored values past the encoder's limits in a member level.
    const std::vector<SettingsLevelType> members = store().GetMultiQualityProfiles(kMulti);
    ASSERT_FALSE(members.empty());
    store().GetH264Level(members.front())->Video_bitrate(40000);
    store().GetGeneralLevel(members.front())->KeyFramesEvery(2000);
    store().LoadMultiQualityLevels();
    Baseline(kMulti);
    Open([&] { EXPECT_TRUE(Save()); });
    ASSERT_EQ(1u, recorder->fieldsOf<TryToApplyVideoSettingsCmd>().size());
    const Fields asked = recorder->fieldsOf<TryToApplyVideoSettingsCmd>()[0];
    EXPECT_EQ(40000, asked[2]);
    EXPECT_EQ(2000, asked[3]);
    EXPECT_EQ("30000", h264(kMulti, "video_bitrate"));
    EXPECT_EQ("1000", general(kMulti, "keyFramesEvery"));
}

// Edits on every page, then each way out but SAVE: no file is written, and
// the store keeps nothing of the edits.
TEST_F(SettingsSave, EveryCancelLeavesFilesAndStore)
{
    using Way = std::function<void(SettingsWindow *)>;
    const std::pair<const char *, Way> ways[] = {
        {"CANCEL", [](SettingsWindow *d) { QTest::mouseClick(d->m_btnCancel, Qt::LeftButton); }},
        {"close button", [](SettingsWindow *d) { QTest::mouseClick(d->m_btnClose, Qt::LeftButton); }},
        {"Escape", [](SettingsWindow *d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"window close", [](SettingsWindow *d) { d->close(); }},
        {"QuitCmd", [](SettingsWindow *) { getGlobalCommander()->execCommandInQtThread(new QuitCmd); }},
    };
    for (const auto &[name, way] : ways) {
        SCOPED_TRACE(name);
        const Files before = Baseline(kNormal);
        Open([&, way = way] {
            SettingsWindow *d = w();
            d->m_checkRemoveDelay->setChecked(!d->m_checkRemoveDelay->isChecked());
            Video("20", "900", "30", "800", "600");
            Choose(d->m_comboAspectRatio, 0);
            Choose(d->m_comboAudioChannels, 1);
            d->m_checkShowMouse->setChecked(!d->m_checkShowMouse->isChecked());
            d->m_editRestartStreamInterval->setText(QStringLiteral("7"));
            d->m_editHotKey[2]->setHotKeyData({'Z', 0, -1, 0});
            way(d);
        });
        EXPECT_FALSE(w()->isVisible());
        EXPECT_EQ(QStringList(), Changed(before, ReadFiles(files.folder())));
        EXPECT_EQ(0, count(cmd_id::UpdateQualityComboCmd));
        ExpectStoreAsOnDisk(before);
    }
}

// A save that cannot write the files (a full disk) says so, naming the
// settings folder, and keeps the dialog open; the files keep their content.
// Once there is room again, SAVE saves.
TEST_F(SettingsSave, FailedSaveIsToldAndTheDialogStaysOpen)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ForEachFullDisk(base.path(), [&](FullDisk &disk) {
        const Files shipped = ReadFiles(files.folder());
        for (const auto &[name, data] : shipped) {
            QFile f(QDir(disk.Folder()).filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
        }
        settings::HarvolySettings full(disk.Folder() + QLatin1Char('/'));
        full.Load();
        full.SetCurrentSettingsLevel(kCustom);
        ASSERT_TRUE(full.Save());
        SetSettingsObject(&full);
        const Files before = ReadFiles(disk.Folder());
        m_boxes.boxes.clear();
        recorder->clear();
        bool firstClosed = true, secondClosed = false;
        Open([&] {
            w()->m_editVideoTargetBitrate->setText(QStringLiteral("4321"));
            disk.Fill();
            firstClosed = Save();
            disk.Clear();
            if (!firstClosed)
                secondClosed = Save();
            if (!secondClosed)
                w()->m_btnCancel->click();
        });
        SetSettingsObject(&store());
        EXPECT_FALSE(firstClosed);
        ASSERT_EQ(1u, m_boxes.boxes.size());
        EXPECT_EQ(QStringLiteral("Error - Settings"), m_boxes.boxes[0].title);
        EXPECT_TRUE(m_boxes.boxes[0].text.contains(QDir(disk.Folder()).absolutePath())) << m_boxes.lines()[0].toStdString();
        EXPECT_TRUE(secondClosed);
        EXPECT_EQ(1, count(cmd_id::UpdateQualityComboCmd)) << "after the good save only";
        const Files after = ReadFiles(disk.Folder());
        EXPECT_EQ("4321", OnDisk(QDir(disk.Folder()).filePath(QFileInfo(full.GetH264Level(kCustom)->FilePath()).fileName()),
                                 "h264", "video_bitrate"));
        QStringList names;
        for (const auto &entry : after)
            names << entry.first;
        EXPECT_EQ(names, disk.Entries()) << "no file left behind";
    });
}

// SAVE on every shipped single level, the HD level's 1920 x 1080 included,
// is accepted and its size read back from the file.
TEST_F(SettingsSave, EveryShippedLevelSaves)
{
    for (SettingsLevelType level : {settings::SETTINGS_LEVEL_MOBILE, kNormal, settings::SETTINGS_LEVEL_MEDIUM,
                                    settings::SETTINGS_LEVEL_HIGH, settings::SETTINGS_LEVEL_HD,
                                    settings::SETTINGS_LEVEL_GAME, kCustom}) {
        SCOPED_TRACE(level);
        Baseline(level);
        QString width, height;
        bool closed = false;
        Open([&] {
            width = w()->m_editOutputX->text();
            height = w()->m_editOutputY->text();
            closed = Save();
            if (!closed)
                w()->m_btnCancel->click();
        });
        EXPECT_TRUE(closed) << m_boxes.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(level, store().GetCurrentSettingsLevel());
        // What the encoder answered for the size shown (it rounds some).
        ASSERT_EQ(1u, recorder->fieldsOf<TryToApplyVideoSettingsCmd>().size());
        const Fields asked = recorder->fieldsOf<TryToApplyVideoSettingsCmd>()[0];
        EXPECT_EQ(width.toLongLong(), asked[0]);
        EXPECT_EQ(height.toLongLong(), asked[1]);
        EXPECT_EQ(std::to_string(asked[4]), general(level, "widget_width"));
        EXPECT_EQ(std::to_string(asked[5]), general(level, "widget_height"));
        if (level == settings::SETTINGS_LEVEL_HD) {
            EXPECT_EQ(QStringLiteral("1920x1080"), width + QLatin1Char('x') + height);
        }
    }
}

// Whether the codec kit opens a stream of this size as it is.
bool KitOpens(int width, int height)
{
    v4e_settings_t t{};
    t.size = V4E_SETTINGS_SIZE;
    if (v4e_default_settings(&t) != V4E_OK)
        return false;
    t.input.width = width;
    t.input.height = height;
    t.mt.disable = 1;
    v4e_encoder *encoder = nullptr;
    const int result = v4e_open_ex(&encoder, &t, nullptr, nullptr);
    if (encoder)
        v4e_close(encoder);
    return result == V4E_OK;
}

// SAVE with nothing edited, on every shipped level, with the ratio the
// combo shows as loaded or one chosen: every level then holds a size the
// encoder opens as it is, and a level whose shipped size already had that
// ratio keeps it. (A save with 16:9 shown wrote 854 x 481 into Medium, and
// every multi-quality start holding Medium failed.) The current level holds
// the encoder's answer for its size.
TEST_F(SettingsSave, SaveWithoutEditsLeavesSizesTheEncoderOpens)
{
    const QDir shipped(QuillonTestSourceDir() + QStringLiteral("/resources"));
    const SettingsLevelType singles[] = {settings::SETTINGS_LEVEL_MOBILE, kNormal, settings::SETTINGS_LEVEL_MEDIUM,
                                         settings::SETTINGS_LEVEL_HIGH,   settings::SETTINGS_LEVEL_HD,
                                         settings::SETTINGS_LEVEL_GAME,   kCustom};
    struct Aspect {
        const char *name;
        int chosen; // combo row, -1: as loaded
    };
    const Aspect aspects[] = {{"ratio as loaded", -1}, {"4:3 chosen", 0}, {"16:9 chosen", 1}};
    std::map<std::pair<int, int>, bool> opens; // one kit opening per size
    auto kitOpens = [&](int width, int height) {
        const auto found = opens.find({width, height});
        if (found != opens.end())
            return found->second;
        return opens[{width, height}] = KitOpens(width, height);
    };
    for (int current = 0; current < settings::LEVELS_COUNT; ++current) {
        for (const Aspect &aspect : aspects) {
            SCOPED_TRACE(std::string(settings::LEVELS_NAMES[current].name) + ", " + aspect.name);
            // The shipped level files, as a new user has them.
            std::map<int, std::pair<int, int>> before;
            for (SettingsLevelType level : singles) {
                const QString name = QFileInfo(levelFile(level)).fileName();
                QFile::remove(path(name));
                ASSERT_TRUE(QFile::copy(shipped.filePath(name), path(name))) << name.toStdString();
                before[level] = {std::stoi(OnDisk(shipped.filePath(name), "general", "widget_width")),
                                 std::stoi(OnDisk(shipped.filePath(name), "general", "widget_height"))};
            }
            Reload();
            Baseline(SettingsLevelType(current));
            int shown = -1;
            bool closed = false;
            Open([&] {
                if (aspect.chosen >= 0)
                    Choose(w()->m_comboAspectRatio, aspect.chosen);
                shown = w()->m_comboAspectRatio->currentIndex();
                closed = Save();
                if (!closed)
                    w()->m_btnCancel->click();
            });
            const QString boxes = m_boxes.lines().join(QLatin1Char('\n'));
            if (!closed) {
                // A ratio chosen can make the current size one the dialog
                // refuses (HD's 1920 wide at 4:3 is 1440 high): nothing is
                // saved then.
                EXPECT_GE(aspect.chosen, 0) << boxes.toStdString();
                EXPECT_TRUE(boxes.contains(QStringLiteral("Resolution should be in range"))) << boxes.toStdString();
                continue;
            }
            const int now = store().GetCurrentSettingsLevel();
            const double ratio = shown == 0 ? 4.0 / 3.0 : 16.0 / 9.0;
            for (SettingsLevelType level : singles) {
                SCOPED_TRACE(settings::LEVELS_NAMES[level].name);
                const int width = std::stoi(general(level, "widget_width"));
                const int height = std::stoi(general(level, "widget_height"));
                EXPECT_TRUE(kitOpens(width, height)) << width << "x" << height;
                const auto [shippedWidth, shippedHeight] = before[level];
                const bool hadRatio = std::fabs(double(shippedWidth) / shippedHeight - ratio) <= 0.01;
                if (aspect.chosen < 0 && level == now && level == current) {
                    const H264vSoftsEncoder::Size answer = H264vSoftsEncoder::EncodedSize(shippedWidth, shippedHeight);
                    EXPECT_EQ(answer.width, width);
                    EXPECT_EQ(answer.height, height);
                } else if (level != now && level != current && (shown == 2 || hadRatio)) {
                    EXPECT_EQ(shippedWidth, width) << "kept as shipped";
                    EXPECT_EQ(shippedHeight, height) << "kept as shipped";
                }
            }
        }
    }
}

// The warning box over the dialog, for the screenshots.
TEST_F(SettingsSave, ScreenshotOfTheWarningBox)
{
    Baseline(kCustom);
    m_boxes.whileShown = [&](const BoxRecorder::Box &) { ShotOfBoxOverDialog(QStringLiteral("save_warning_box")); };
    Open([&] {
        w()->m_btnTabVideo->click();
        Video("70", "20", "60", "640", "360");
        EXPECT_FALSE(Save());
        w()->m_btnCancel->click();
    });
    m_boxes.whileShown = nullptr;
    EXPECT_EQ(1u, m_boxes.boxes.size());
}

// Tried as a new user would: over the main window, type a bitrate and press
// a hot key, SAVE, quit, start again: the preferences show the new values
// and the main window's quality reads custom.
TEST_F(SettingsSave, NewUserSavesQuitsAndStartsAgain)
{
    QWidget *main = MainWindowOf(root);
    ASSERT_NE(nullptr, main);
    main->show();
    bool closed = false;
    RunInDialog(
        w(),
        [&] {
            ShowSettingsCmd show(main);
            root->execCommand(&show);
        },
        [&] {
            QTest::mouseClick(w()->m_btnTabVideo, Qt::LeftButton);
            QLineEdit *bitrate = w()->m_editVideoTargetBitrate;
            bitrate->setFocus();
            bitrate->selectAll();
            QTest::keyClicks(bitrate, QStringLiteral("1500"));
            QTest::mouseClick(w()->m_btnTabHotkeys, Qt::LeftButton);
            EditHotKey *start = w()->m_editHotKey[0];
            start->setFocus();
            PressKey(start, Qt::Key_L, Qt::ControlModifier, 'l', QStringLiteral("l"));
            closed = Save();
            if (!closed)
                w()->m_btnCancel->click();
        });
    ASSERT_TRUE(closed) << m_boxes.lines().join(QLatin1Char('\n')).toStdString();
    const HotKeyData typed = *w()->m_editHotKey[0]->getHotKeyData();
    ASSERT_NE(-1, typed.getKeyCode());

    EndProgramTree();
    Start();
    EXPECT_EQ(kCustom, store().GetCurrentSettingsLevel());
    bool foundCustom = false;
    for (QComboBox *c : MainWindowOf(root)->findChildren<QComboBox *>())
        foundCustom = foundCustom || c->currentData().toInt() == int(kCustom);
    EXPECT_TRUE(foundCustom) << "the main window's quality reads custom";
    Open([&] {
        EXPECT_EQ(QStringLiteral("1500"), w()->m_editVideoTargetBitrate->text());
        EXPECT_EQ(typed.getKeyCode(), w()->m_editHotKey[0]->getHotKeyData()->getKeyCode());
        EXPECT_EQ(Qt::KeyboardModifiers(Qt::ControlModifier), w()->m_editHotKey[0]->getHotKeyData()->getKeyModif());
        w()->m_btnCancel->click();
    });
}
