#pragma once
// DeviceConfigWndCommander (kind 50): the controller that opens the
// configuration of the selected video source for ShowDeviceConfigCmd and
// keeps its result. A capture card gets the capture device configuration
// window with a live preview and two level meters; a camera gets the camera
// format dialog, or the system's settings panel when it lists no formats.
// After a confirmed dialog the device's serialised configuration and its
// embedded channel pair are stored per device ("cam_settings").
//
// While the capture window runs, this node is the device's video and audio
// receiver: at most one picture per 40 ms reaches the preview; the sound
// goes through the child "UvMeter" (out pin 0 -> its in 0, its out 0 -> the
// child "SinkCommander" in 1), whose readings come back as posted level
// reports for the two meters. Once the window has ended the receivers are
// handed back, so no capture callback reaches this node afterwards.
//
// Threads: commands, the dialogs and the button handlers on the main thread;
// AddPacket on the capture device's delivery thread (under the capture
// layer's video or audio lock). The preview flag and the last preview time
// are atomics read there without a lock. m_lock is held by the button
// handlers while they clear the preview flag; AddPacket never takes it.
// Pins: out 0 -> the meter node while the capture window runs.

#include "Control/CommandTarget.h"
#include "Control/Sync.h"
#include "toolkit/HandledEvent.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <string>

class CamPropertiesWindow;
class DeviceConfigWnd;
class SinkCommander;
class UvMeterCommander;

class DeviceConfigWndCommander : public CommandTarget
{
public:
    DeviceConfigWndCommander(CommandTarget *parent, const char *name);
    ~DeviceConfigWndCommander() override;

    void initialize() override;
    // 63, 1, 159 and 194; every other command is ignored, and none is
    // passed on to the children.
    void execCommand(Command *cmd) override;
    // Capture thread; owns every packet it is given.
    void AddPacket(Packet *packet) override;

    void onShowDeviceConfigCmd(Command *cmd);
    bool ExecCaptureDeviceConfig(QWidget *parent, const std::string &deviceId, std::string &config, int &left,
                                 int &right);
    bool ExecCameraConfig(QWidget *parent, const std::string &deviceId, std::string &config);
    void onSelectedDeviceChangedCmd(Command *cmd);
    void onQuitCmd(Command *cmd);
    void onAudioMixerUvMeterValueCmd(Command *cmd);

    void btnOkPressed();
    void btnCancelPressed();
    void btnClosePressed();

    // A picture is shown only when strictly more than this has passed since
    // the last one shown.
    static constexpr double kPreviewInterval = 40.0; // ms
    static bool PreviewDue(double now, double lastShown) { return now - lastShown > kPreviewInterval; }

    // 0 none, 1 the capture window, 2 the camera dialog or the system panel.
    int openDialog() const { return m_openDialog; }
    DeviceConfigWnd *captureWindow() const { return m_captureWindow; }
    CamPropertiesWindow *cameraDialog() const { return m_camDialog; }
    UvMeterCommander *meterNode() const { return m_uvMeter.get(); }

private:
    // Ends the capture window once with result; a second ending while the
    // first processes events is ignored.
    void EndCaptureWindow(int result);

    std::shared_ptr<UvMeterCommander> m_uvMeter;
    std::shared_ptr<SinkCommander> m_sink;
    DeviceConfigWnd *m_captureWindow = nullptr; // owned; made by initialize
    CamPropertiesWindow *m_camDialog = nullptr; // owned; made by initialize
    EventHandler<DeviceConfigWndCommander> m_okHandler;
    EventHandler<DeviceConfigWndCommander> m_cancelHandler;
    EventHandler<DeviceConfigWndCommander> m_closeHandler;
    int m_openDialog = 0; // main thread
    bool m_ending = false; // main thread: the capture window is being ended
    Mutex m_lock;          // held while the preview flag is cleared
    std::atomic<bool> m_previewOn{false};
    std::atomic<double> m_lastPreviewTime{0.0}; // ms of GetSystemTimeMillisec
};
