/*
 * Gives tests named references into a MainDialogCommander's private members. Each reference field
 * binds to its member when Inside() builds the struct, so a read or write goes straight to the
 * dialog. The struct keeps no state of its own and must not outlive the dialog. The two static
 * accessors reach class-wide members instead of one dialog's.
 */
#pragma once
// The main window controller's private state, for the tests that check it:
// Inside(dialog).m_live reads and writes the controller's own field.

#include "ui/main/MainDialogCommander.h"

#include <QByteArray>
#include <QIcon>
#include <QString>

#include <atomic>

#include <functional>
#include <string>
#include <vector>

struct MainDialogCommanderInside
{
    MainDialogCommander &d;
    DebugStatsWindow *&m_debugStatsWindow = d.m_debugStatsWindow;
    bool &m_live = d.m_live;
    bool &m_preferencesOpen = d.m_preferencesOpen;
    bool &m_goLiveInProgress = d.m_goLiveInProgress;
    std::vector<CaptureDeviceInfo> &m_videoSources = d.m_videoSources;
    bool &m_deviceListChangedWhileLive = d.m_deviceListChangedWhileLive;
    std::string &m_selectedDeviceId = d.m_selectedDeviceId;
    int &m_noCameraRow = d.m_noCameraRow;
    QIcon &m_certifiedIcon = d.m_certifiedIcon;
    EventHandler<MainDialogCommander> &m_videoSourceUrlPressed = d.m_videoSourceUrlPressed;
    QString &m_previewOnlyCaption = d.m_previewOnlyCaption;
    MainDialogCommanderTimer *&m_trayBlinkTimer = d.m_trayBlinkTimer;
    HotKeyControllerMac *&m_hotKeyController = d.m_hotKeyController;
    int &m_progressMax = d.m_progressMax;
    int &m_progressCount = d.m_progressCount;
    // Binds to whatever record() returns at the moment the struct is made; it is not called again
    // on later access.
    MainDialogStats &m_stats = d.m_statistics.record();
    std::atomic<bool> &m_streamPublished = d.m_streamPublished;

    static bool &trayBlink() { return MainDialogCommander::s_trayBlink; }
    static std::function<QByteArray()> &systemVersionProbe() { return MainDialogCommander::s_systemVersionProbe; }
};

inline MainDialogCommanderInside Inside(MainDialogCommander *dialog)
{
    // The dialog pointer is dereferenced at once, so it must not be null.
    return {*dialog};
}
