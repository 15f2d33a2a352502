#pragma once
// Stand-in for the control bar controller (created as
// "ControlBarDialogCommander"): the control bar, the separate preview and the
// capture-area markers are not in this build, so its two window members stay
// null and its marker container holds no window (tests put plain widgets in).
// The UI root shows, hides and repaints them directly. Its initialize
// announces it to the test node (TestCmd, role 3) as the real one does.
// Commands pass by on any thread untouched. No thread of its own; no locks;
// the members are main thread only.

#include "ui/placeholders/StandInCommander.h"

#include <QWidget>

#include <vector>

// The marker windows around the captured area, shown, hidden and repainted
// together. Owns its windows. Main thread only.
class CornerWindowsContainer
{
public:
    CornerWindowsContainer() = default;
    CornerWindowsContainer(const CornerWindowsContainer &) = delete;
    CornerWindowsContainer &operator=(const CornerWindowsContainer &) = delete;
    ~CornerWindowsContainer()
    {
        for (QWidget *w : m_windows)
            delete w;
    }

    void Show()
    {
        for (QWidget *w : m_windows)
            w->show();
        m_shown = true;
    }
    void Hide()
    {
        for (QWidget *w : m_windows)
            w->hide();
        m_shown = false;
    }
    void Repaint()
    {
        for (QWidget *w : m_windows)
            w->repaint();
    }
    // True from Show until Hide.
    bool isShow() const { return m_shown; }

    std::vector<QWidget *> m_windows; // owned; none in this build

private:
    bool m_shown = false;
};

class BroadcastDialogCommander : public StandInCommander
{
public:
    BroadcastDialogCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "BroadcastDialogCommander", node_kind::BroadcastDialogCommander,
                           "control bar, separate preview or capture-area marker")
    {
    }
    ~BroadcastDialogCommander() override
    {
        delete m_broadcastWindow;
        delete m_previewWindow;
    }

    void initialize() override
    {
        TestCmd announce(this, 3);
        getGlobalCommander()->execCommand(&announce);
    }

    QWidget *m_broadcastWindow = nullptr; // the control bar; owned; null in this build
    QWidget *m_previewWindow = nullptr;   // the separate preview; owned; null in this build
    CornerWindowsContainer m_cornerWindows;
};
