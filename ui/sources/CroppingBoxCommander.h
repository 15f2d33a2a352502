#pragma once
// CroppingBoxCommander: the cropping window's controller, a child of the UI
// root (node name "CroppingBoxCommander"). For each CroppingBoxCmd it
// selects the stored capture device, becomes its picture receiver, runs a
// new CroppingWinBox modally over the command's parent and, on SAVE, stores
// the crop in the four global "cropping_*" keys, from which the rescaler cuts
// the pictures when a broadcast starts. While a broadcast runs the command is
// refused: the window would take the camera node's pictures and stop the
// device when it closes.
//
// Pins: none. Threads: commands, handlers and the repeat timer on the main
// thread; AddPacket on the capture device's thread while the main thread
// sits in the window's exec().
// Lock: m_lock (re-entrant) guards m_previewOn, m_lastPreview and
// m_picture, and makes the picture feed and the closing handlers exclusive:
// once a closing handler has cleared m_previewOn no later picture reaches
// the window. The closing handlers release it before processing events and
// ending the window. Order: m_lock, then the window's own lock.

#include "Control/CommandTarget.h"
#include "Control/Sync.h"
#include "toolkit/HandledEvent.h"

#include <QImage>
#include <QObject>

#include <array>
#include <atomic>

class CroppingBoxCommander;
class CroppingWinBox;
class QTimerEvent;

// Routes one button or edit event of the window to the controller by id:
// 0 close, 1 SAVE, 2 CANCEL, 3-10 arrow clicks, 11-18 arrow presses,
// 19 arrow release, 20-23 the Top, Right, Left and Bottom edits.
class CroppingBoxBtnHandler : public HandledEvent
{
public:
    CroppingBoxBtnHandler(CroppingBoxCommander *commander, int id) : m_commander(commander), m_id(id) {}
    void occured() override;

    CroppingBoxCommander *m_commander; // not owned
    int32_t m_id;
};

// Repeats a held arrow: ten ticks of 50 ms pass quietly, then every tick
// steps once. Main thread.
class CropBtnTimer : public QObject
{
public:
    CropBtnTimer(CroppingBoxCommander *commander, int stepId);
    ~CropBtnTimer() override;

    void timerEvent(QTimerEvent *event) override;

    static constexpr int kIntervalMs = 50;
    static constexpr int kQuietTicks = 10;

    int32_t m_timerId = 0;
    int32_t m_stepId;
    int32_t m_ticks = 0;
    CroppingBoxCommander *m_commander; // not owned
};

// The one repeat timer of the program; null while no arrow is held.
extern CropBtnTimer *g_cropBtnTimer;

class CroppingBoxCommander : public CommandTarget
{
public:
    CroppingBoxCommander(CommandTarget *parent, const char *name);
    ~CroppingBoxCommander() override;

    // Handles 59, 194 and 1; nothing is passed on (no children).
    void execCommand(Command *cmd) override;
    // Capture thread: at most one picture per 50 ms reaches the window.
    void AddPacket(Packet *packet) override;

    void onCroppingBoxCmd(Command *cmd);
    void onSelectedDeviceChangedCmd(Command *cmd);
    void onQuitCmd(Command *cmd);

    void btnOkPressed();
    void btnCancelPressed();
    void btnClosePressed();
    void btnCroppingPressed(int id);
    void btnCroppingLowPressed(int id);
    void btnCroppingLowReleased();
    void editCroppingOut(int id);

    void CreateHandlers();
    void DestroyHandlers();

    // The pacing rule: a picture is shown only when more than this has
    // passed since the last one shown (or since the command).
    static constexpr double kPreviewIntervalMs = 50.0;
    static bool PreviewDue(double nowMs, double lastPreviewMs) { return nowMs - lastPreviewMs > kPreviewIntervalMs; }

    // Main thread; the open window, null otherwise.
    CroppingWinBox *window() const { return m_window; }
    // Pictures handed to a window so far (any thread).
    int picturesShown() const { return m_picturesShown.load(); }

    static constexpr int kHandlerCount = 24;

private:
    // Ends the window with result, storing the crop first when store is
    // set; a second ending while the first runs does nothing.
    void EndWindow(int result, bool store);

    CroppingWinBox *m_window = nullptr; // owned; only while a command runs
    std::array<CroppingBoxBtnHandler *, kHandlerCount> m_handlers{}; // owned; with the window
    bool m_busy = false;                // main thread
    Mutex m_lock;
    bool m_previewOn = false;           // guarded by m_lock
    double m_lastPreview = 0.0;         // guarded by m_lock
    QImage m_picture;                   // guarded by m_lock; the latest shown picture, its buffer reused
    std::atomic<int> m_picturesShown{0};
};
