#pragma once
// QualitySuggestionCommander: while live, compares every 10 s the frame
// rate that leaves the encoders with the one the quality level asks for,
// and after two shortfalls in a row beyond the tolerance shows one advice
// box per broadcast (a lower quality, a smaller screen or camera
// resolution), whose ticked check box stops such advice for good.
//
// Pins: none. Thread: the main thread only (its commands are executed
// there, its SuggestionTimer fires there). Locks: the check lock is held by
// the start handler, each check and StopQualityCheck; the mode lock guards
// the mode, the area lock the capture size (both written by their
// commands). The check lock may be taken with the area lock inside it,
// never the other way round.

#include "Control/CommandTarget.h"
#include "Control/Sync.h"

#include <QObject>

class QualitySuggestionCommander;

// The check clock: a Qt timer of 10000 ms whose every tick runs one check.
// At most one exists, held in g_suggestTimer. Main thread only.
class SuggestionTimer : public QObject
{
public:
    explicit SuggestionTimer(QualitySuggestionCommander *owner);
    ~SuggestionTimer() override;

    // Kills the Qt timer; the object goes on existing until deleted.
    void Kill();
    // Deletes now, or after the running tick when called from inside it.
    static void Dispose(SuggestionTimer *timer);
    int TimerId() const { return m_timerId; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int m_timerId = 0;
    QualitySuggestionCommander *m_owner;
    bool m_inTick = false;
    bool m_disposeAfterTick = false;
};

extern SuggestionTimer *g_suggestTimer; // main thread only

class QualitySuggestionCommander : public QObject, public CommandTarget
{
public:
    QualitySuggestionCommander(CommandTarget *parent, const char *name);
    ~QualitySuggestionCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;

    // One check; the argument is not used.
    void onQualitySuggestionCmd(Command *cmd);
    // (frames - previous frames) / 10, and frames becomes the previous count.
    int GetActualFps(int frames);
    void ShowMessageSuggestion(int actual, double interval);
    void CheckDesktopResolution(int mode, int interval);
    void StopQualityCheck();
    // The advice box closed with the button type (msgbox numbers) and the
    // check box's state.
    void btnMessageBoxClose(int type, bool ticked);

    int m_required_fps = 0; // guarded by m_checkLock

private:
    void onStartBroadcastBeginCmd(Command *cmd);
    void onStopBroadcastBeginCmd(Command *cmd);
    void onCaptureAreaCmd(Command *cmd);
    void onBroadcastingModeCmd(Command *cmd);

    Mutex m_checkLock;
    int m_captureWidth = 0;  // guarded by m_areaLock
    int m_captureHeight = 0; // guarded by m_areaLock
    bool m_shown = false;     // guarded by m_checkLock
    bool m_shortOnce = false; // guarded by m_checkLock
    int m_mode = 0;           // guarded by m_modeLock
    int m_tolerance = 0;      // guarded by m_checkLock
    int m_previousFrames = 0; // guarded by m_checkLock
    Mutex m_modeLock;
    Mutex m_areaLock;
    bool m_enabled = false; // main thread only
    int m_checkCount = 0;   // guarded by m_checkLock
};
