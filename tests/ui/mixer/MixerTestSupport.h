#pragma once
// The mixer tests' window: an AudioMixerWindow that records what its rows
// report and the deletions its paint runs, and a fixture that makes it
// after the root and places rows in its list as the device rows would.

#include "support/WindowTestSupport.h"
#include "toolkit/DesktopHandler.h"
#include "ui/mixer/AudioMixerLine.h"
#include "ui/mixer/AudioMixerWindow.h"

#include <QImage>
#include <QScrollArea>

#include <functional>

#include <memory>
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
