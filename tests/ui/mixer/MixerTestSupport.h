#pragma once
// The mixer tests' window: an AudioMixerWindow that records what its rows
// report and the deletions it runs, and a fixture that makes it after the
// root and places rows in its list as the device rows would. Then a node
// standing for the audio grabber and the mixing node, and a fixture with
// the real controller under the root.

#include "Control/RootTarget.h"
#include "Control/commands/AudioCommands.h"
#include "support/WindowTestSupport.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/MessageWindow.h"
#include "ui/mixer/AudioMixerCommander.h"
#include "ui/mixer/AudioMixerLine.h"
#include "ui/mixer/AudioMixerWindow.h"

#include <QApplication>
#include <QComboBox>

#include <QImage>
#include <QScrollArea>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RecordingMixerWindow : public AudioMixerWindow
{
public:
    RecordingMixerWindow() : AudioMixerWindow(nullptr) {}

    void InterruptAutoMix() override { reports.push_back("InterruptAutoMix"); }
    void oncomboSourceItemSelected(int index) override { reports.push_back("source " + std::to_string(index)); }
    void onsliderVolumeChange(int index, int position) override
    {
        reports.push_back("volume " + std::to_string(index) + " " + std::to_string(position));
    }
    void oncheckMuteChange(int index, bool mute) override
    {
        reports.push_back("mute " + std::to_string(index) + " " + std::to_string(mute));
        if (onMute)
            onMute();
    }
    void oncheckMonoChange(int index, bool mono) override
    {
        reports.push_back("mono " + std::to_string(index) + " " + std::to_string(mono));
    }
    void DeleteButtonDelayDelete(int index) override { deletions.push_back(index); }

    std::vector<std::string> reports;
    std::vector<int> deletions;
    std::function<void()> onMute; // runs inside the mute report
};

class MixerFixture : public WindowFixture
{
protected:
    MixerFixture() : WindowFixture("mixer") {}

    void TearDown() override
    {
        m_window.reset();
        DesktopHandler::SetScreenSource({});
        WindowFixture::TearDown();
    }

    RecordingMixerWindow &Make()
    {
        m_window = std::make_unique<RecordingMixerWindow>();
        return *m_window;
    }

    // A row in the list at index x 65, as the window's own rows are placed.
    AudioMixerLine *AddRow(int sourceId)
    {
        AudioMixerWindow &w = *m_window;
        const int index = int(w.m_audioLines.size());
        auto *row = new AudioMixerLine(w.m_scrollContents, &w, index * 65, index);
        row->setSourceId(sourceId);
        w.m_audioLines.push_back(row);
        w.m_scrollContents->setBackgroundImage(QStringLiteral(":/res/transp/AudioMixWnd/scroll_area.png"),
                                               int(w.m_audioLines.size()));
        return row;
    }

    std::unique_ptr<RecordingMixerWindow> m_window;
};

// Stands for the audio grabber and the mixing node: answers
// GetAllAudioDevicesCmd from its tables, keeps the current inputs as the
// grabber does (65 adds one and posts its enable, 66 drops one and reports
// the disable at once, on the same thread), and records one line per
// command the mixer sends it:
//   "65 s<source> <device> v<gain> m<mute> mono<mono> now<start>"
//   "66 s<source> '<device>' save<save>", "67 s<source> v<gain> m<mute>
//   apply<apply> save<save>", "68 s<source> mono<mono>", "69 v<gain>
//   m<mute>", "70", "71 mode<mode>", "161", "162 auto<auto> reset<reset>",
//   "166", "200 on<on>".
class FakeGrabber : public CommandTarget
{
public:
    FakeGrabber() : CommandTarget(nullptr, "FakeGrabber", false) {}

    void execCommand(Command *cmd) override
    {
        std::string line;
        const auto b = [](bool v) { return std::to_string(int(v)); };
        const auto g = [](double v) { return QString::number(v, 'g', 4).toStdString(); };
        switch (cmd->type()) {
        case cmd_id::GetAllAudioDevicesCmd: {
            auto *c = static_cast<GetAllAudioDevicesCmd *>(cmd);
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            c->m_devices = known;
            for (AudioCurDevice &d : current)
                c->m_current.push_back(&d);
            return;
        }
        case cmd_id::CreateAudioDeviceCmd: {
            auto *c = static_cast<CreateAudioDeviceCmd *>(cmd);
            line = "65 s" + std::to_string(c->m_sourceId) + " " + c->m_deviceId + " v" + g(c->m_volume) + " m" +
                   b(c->m_mute) + " mono" + b(c->m_mono) + " now" + b(c->m_startNow);
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            for (const AudioDevice &d : known) {
                if (d.id != c->m_deviceId)
                    continue;
                current.push_back({d.id, d.name, d.type, c->m_sourceId, true, c->m_volume, c->m_mute, c->m_mono});
                PostCommandToMainThread(new EnableAudioDeviceMixerCmd(c->m_sourceId));
            }
            break;
        }
        case cmd_id::DeleteAudioDeviceCmd: {
            auto *c = static_cast<DeleteAudioDeviceCmd *>(cmd);
            line = "66 s" + std::to_string(c->m_sourceId) + " '" + c->m_deviceId + "' save" + b(c->m_save);
            std::vector<int> dropped;
            {
                std::lock_guard<std::recursive_mutex> hold(m_lock);
                for (auto it = current.begin(); it != current.end();) {
                    const bool match = c->m_sourceId < 0 ? it->deviceId == c->m_deviceId : it->sourceId == c->m_sourceId;
                    if (match) {
                        dropped.push_back(it->sourceId);
                        it = current.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            record(line);
            for (int id : dropped) {
                DisableAudioDeviceMixerCmd off(id);
                ExecuteThroughRoot(&off);
            }
            return;
        }
        case cmd_id::SetVolAudioDeviceCmd: {
            auto *c = static_cast<SetVolAudioDeviceCmd *>(cmd);
            line = "67 s" + std::to_string(c->m_sourceId) + " v" + g(c->m_volume) + " m" + b(c->m_mute) + " apply" +
                   b(c->m_applyMute) + " save" + b(c->m_save);
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            for (AudioCurDevice &d : current) {
                if (c->m_sourceId >= 0 && d.sourceId != c->m_sourceId)
                    continue;
                d.volume = c->m_volume;
                if (c->m_applyMute)
                    d.mute = c->m_mute;
            }
            break;
        }
        case cmd_id::SetMonoAudioDeviceCmd: {
            auto *c = static_cast<SetMonoAudioDeviceCmd *>(cmd);
            line = "68 s" + std::to_string(c->m_sourceId) + " mono" + b(c->m_mono);
            break;
        }
        case cmd_id::SetVolAudioMixerCmd: {
            auto *c = static_cast<SetVolAudioMixerCmd *>(cmd);
            line = "69 v" + g(c->m_volume) + " m" + g(c->m_mute);
            break;
        }
        case cmd_id::UpdateMasterVolAudioCmd: line = "70"; break;
        case cmd_id::SetMonoModeCmd: line = "71 mode" + std::to_string(static_cast<SetMonoModeCmd *>(cmd)->m_mode); break;
        case cmd_id::SaveAudioMixerDevicesCmd: line = "161"; break;
        case cmd_id::AudioMixSetCmd: {
            auto *c = static_cast<AudioMixSetCmd *>(cmd);
            line = "162 auto" + b(c->m_autoMix) + " reset" + b(c->m_reset);
            break;
        }
        case cmd_id::AudioGrabberStopForSettingCmd: line = "166"; break;
        case cmd_id::AudioPreviewSetCmd: line = "200 on" + b(static_cast<AudioPreviewSetCmd *>(cmd)->m_enabled); break;
        default: return;
        }
        record(line);
    }

    void record(const std::string &line)
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_lines.push_back(line);
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        return m_lines;
    }
    // The lines starting with prefix (e.g. "67 ").
    std::vector<std::string> linesOf(const std::string &prefix) const
    {
        std::vector<std::string> out;
        for (const std::string &l : lines())
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    void clear()
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_lines.clear();
    }

    std::vector<AudioDevice> known;
    std::list<AudioCurDevice> current; // a list: the answers point into it

private:
    mutable std::recursive_mutex m_lock;
    std::vector<std::string> m_lines;
};

// The real controller under the root, beside the fake grabber (which comes
// first, as the audio nodes come before the UI root).
class ControllerFixture : public WindowFixture
{
protected:
    ControllerFixture() : WindowFixture("mixer") {}

    void SetUp() override
    {
        WindowFixture::SetUp();
        grabber = std::make_shared<FakeGrabber>();
        grabber->known = {
            {"Mic", 101, "m1|Mic", "Mic"},
            {"Line in", 101, "m2|Line in", "Line in"},
            {"Speaker's audio", 103, "desk|Speaker's audio", "desk"},
        };
        root->addCommandTarget(grabber);
        mixer = std::make_shared<AudioMixerCommander>(root, "AudioMixerCommander");
        root->addCommandTarget(mixer);
        mixer->initialize();
    }

    void TearDown() override
    {
        MessageWindow::CloseAll();
        mixer.reset();
        grabber.reset();
        DesktopHandler::SetScreenSource({});
        WindowFixture::TearDown();
    }

    // A configured input, as the stored device list gives them.
    void Configure(const std::string &id, int sourceId, double volume = 1.0, bool mute = false, bool enabled = true)
    {
        int type = 101; // a device no longer known keeps its record
        for (const AudioDevice &d : grabber->known)
            if (d.id == id)
                type = d.type;
        grabber->current.push_back({id, id, type, sourceId, enabled, volume, mute, false});
    }

    // Opens the mixer as the control bar does; the posted commands run.
    AudioMixerWindow *Open(bool forSetting = false)
    {
        Exec(ShowAudioMixerCmd(nullptr, forSetting));
        return mixer->window();
    }

    // The user picks item in row index's combo.
    void Pick(AudioMixerWindow *w, int index, int item)
    {
        AudioMixerLine *row = w->m_audioLines[size_t(index)];
        row->m_comboSource->setCurrentIndex(item);
        emit row->m_comboSource->activated(item);
        PostedCommandRunner::Drain();
    }

    // The open message windows' texts.
    static QStringList OpenBoxes()
    {
        QStringList out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<MessageWindow *>(w); box && box->isVisible())
                out << box->Title() + QStringLiteral(" | ") + box->Message();
        return out;
    }

    std::shared_ptr<FakeGrabber> grabber;
    std::shared_ptr<AudioMixerCommander> mixer;
};
