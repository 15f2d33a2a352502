/*
 * Runs the configuration of the selected video source on ShowDeviceConfigCmd and writes a
 * confirmed result back to the global settings for that device id. A configurable capture device
 * gets the capture window with a live preview and level meters; any other device gets the camera
 * format dialog, or a system settings panel when it lists no formats. While the capture window is
 * modal, the capture manager calls AddPacket on its own thread: audio goes through the meter child
 * to the sink, and video is throttled and converted to RGB for the preview. m_openDialog records
 * which dialog is up, so device changes and quit can close it, and the three buttons end the
 * capture window through EndCaptureWindow.
 */
#include "ui/sources/DeviceConfigWndCommander.h"

#include "Commanders/audio/UvMeterCommander.h"
#include "Commanders/encoding/SinkCommander.h"
#include "Commanders/video/ColorspaceConverterCommander.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/SystemTime.h"
#include "Control/VideoFrame.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/WindowCommands.h"
#include "capture/CaptureManager.h"
#include "capture/DeviceAccess.h"
#include "core/BroadcastStateMachine.h"
#include "core/GlobalCommander.h"
#include "core/SettingsQueries.h"
#include "settings/SettingsObject.h"
#include "toolkit/Button.h"
#include "toolkit/CustomDialog.h"
#include "toolkit/PreviewWindow.h"
#include "toolkit/UvMeter.h"
#include "ui/sources/CamPropertiesWindow.h"
#include "ui/sources/DeviceConfigWnd.h"

#include <QCoreApplication>

namespace {

// Opening the window would take the camera node's pictures and stop its
// capture when it closes.
bool BroadcastBusy()
{
    // Any state other than these four, idle included, allows configuration.
    switch (getGlobalCommander()->broadcast().state()) {
    case BS_STARTING:
    case BS_LIVE:
    case BS_STOPPING:
    case BS_WAITING_RECONNECT:
        return true;
    default:
        return false;
    }
}

} // namespace

// The meter and sink children are created and registered here, before initialize; their pins are
// connected only while the capture window runs.
DeviceConfigWndCommander::DeviceConfigWndCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
    , m_okHandler(this, &DeviceConfigWndCommander::btnOkPressed)
    , m_cancelHandler(this, &DeviceConfigWndCommander::btnCancelPressed)
    , m_closeHandler(this, &DeviceConfigWndCommander::btnClosePressed)
{
    setKind(node_kind::DeviceConfigWndCommander);
    m_uvMeter = std::make_shared<UvMeterCommander>(this, "UvMeter");
    addCommandTarget(m_uvMeter);
    m_sink = std::make_shared<SinkCommander>(this);
    addCommandTarget(m_sink);
}

// Deletes the windows made in initialize; before initialize both pointers are null, and deleting
// null does nothing.
DeviceConfigWndCommander::~DeviceConfigWndCommander()
{
    delete m_captureWindow;
    m_captureWindow = nullptr;
    delete m_camDialog;
    m_camDialog = nullptr;
}

void DeviceConfigWndCommander::initialize()
{
    // Both windows have no parent and are reparented to the caller's widget only while a dialog
    // runs, so closing the parent does not delete them.
    m_captureWindow = new DeviceConfigWnd(nullptr);
    m_captureWindow->closeButton()->setPressedEvent(&m_closeHandler);
    m_captureWindow->finishButton()->setPressedEvent(&m_okHandler);
    m_captureWindow->cancelButton()->setPressedEvent(&m_cancelHandler);
    m_camDialog = new CamPropertiesWindow(nullptr);
    m_camDialog->hide();
    CommandTarget::initialize();
}

void DeviceConfigWndCommander::execCommand(Command *cmd)
{
    switch (cmd->type()) {
    case cmd_id::AudioMixerUvMeterValueCmd:
        onAudioMixerUvMeterValueCmd(cmd);
        break;
    case cmd_id::QuitCmd: {
        ExecCommandLogScope log(this, cmd);
        onQuitCmd(cmd);
        break;
    }
    case cmd_id::ShowDeviceConfigCmd: {
        ExecCommandLogScope log(this, cmd);
        onShowDeviceConfigCmd(cmd);
        break;
    }
    case cmd_id::SelectedDeviceChangedCmd: {
        ExecCommandLogScope log(this, cmd);
        onSelectedDeviceChangedCmd(cmd);
        break;
    }
    default:
        break;
    }
}

void DeviceConfigWndCommander::onShowDeviceConfigCmd(Command *cmd)
{
    auto *show = static_cast<ShowDeviceConfigCmd *>(cmd);
    // One dialog at a time: a request while one is open, or before initialize made the window,
    // returns without touching m_changed.
    if (m_openDialog != 0 || !m_captureWindow)
        return;
    if (BroadcastBusy()) {
        DebugLog("DeviceConfigWndCommander: no device configuration while a broadcast runs");
        show->m_changed = false;
        return;
    }
    CaptureDeviceInfo info;
    GetSettingDeviceInfo(info);
    const std::string &id = info.m_id;
    auto global = GetSettings()->GetGlobal();
    std::string config = global->CaptureDeviceSettings(id);
    // These are the values handed to GetSDIChannels for this id; they are stored back only after a
    // confirmed dialog.
    int left = 1, right = 2;
    global->GetSDIChannels(id, left, right);

    // The device's configurable flag picks the dialog; each returns whether the setting changed
    // and may update config (and, for capture devices, left and right) in place.
    const bool result = info.m_configurable ? ExecCaptureDeviceConfig(show->m_parent, id, config, left, right)
                                            : ExecCameraConfig(show->m_parent, id, config);
    show->m_changed = result;
    // Reset once the modal call has returned; the Exec methods set it to 1 or 2 while their dialog
    // runs.
    m_openDialog = 0;
    // Settings are written only on success, so a cancelled dialog keeps the stored values, apart
    // from the first-time save inside ExecCaptureDeviceConfig.
    if (result) {
        global->CaptureDeviceSettings(id, config);
        global->SetSDIChannels(id, left, right);
    }
}

bool DeviceConfigWndCommander::ExecCaptureDeviceConfig(QWidget *parent, const std::string &deviceId,
                                                       std::string &config, int &left, int &right)
{
    const std::shared_ptr<CaptureManager> manager = getGlobalCommander()->captureManager();
    // A missing manager or a device that cannot be selected returns false before m_openDialog is
    // set.
    if (!manager || !manager->SelectDevice(deviceId))
        return false;
    if (config.empty()) {
        // A device opened for the first time keeps its own configuration
        // even when the user cancels.
        config = manager->SerializeDeviceConfig();
        GetSettings()->GetGlobal()->CaptureDeviceSettings(deviceId, config);
    }
    manager->UnserializeDeviceConfig(config.c_str(), static_cast<unsigned long>(config.size()));
    m_openDialog = 1;
    // Starting the clock now delays the first preview: with now at 1000 ms, a frame at 1030 ms is
    // dropped and one at 1041 ms is shown.
    m_lastPreviewTime.store(GetSystemTimeMillisec());

    // Audio path: this node's out 0 to meter in 0, then meter out 0 to sink in 1; the two
    // Disconnect calls at the end undo it.
    ConnectTo(*m_uvMeter, 0, 0);
    m_uvMeter->ConnectTo(*m_sink, 0, 1);
    // From here on the capture thread calls AddPacket on this node.
    manager->SetVideoAllocator(this, 0);
    manager->SetAudioAllocator(this, 0);
    manager->SetAudioVolume(1000, false);
    manager->SetSDIChannels(left, right);
    manager->RenderAudioToSpeakers(true);
    manager->EnableAudioGrabbing();
    SendPacket(new CommandPacket(2), 0);
    manager->StartMonitoring();
    // Preview is switched on last, so AddPacket drops frames until monitoring and the audio path
    // are in place.
    m_previewOn.store(true);

    long width = 0, height = 0;
    manager->GetResolution(width, height);
    m_captureWindow->setParent(parent, CustomDialog::WndFlags());
    m_captureWindow->setWindowModality(Qt::WindowModal);
    m_captureWindow->SetCaptureDevice(manager);
    m_captureWindow->SetPreviewAspect(int(width), int(height));
    m_captureWindow->raise();
    // exec returns the value EndCaptureWindow passed to done; only the finish button confirms,
    // while close and cancel both discard.
    const bool confirmed = m_captureWindow->exec() == DeviceConfigWnd::RESULT_FINISH;
    // Cleared so that the next capture window can be ended again.
    m_ending = false;
    m_captureWindow->setParent(nullptr, CustomDialog::WndFlags());

    // Monitoring stops before the receivers are handed back, and the preview flag is cleared
    // before the allocators are reset.
    manager->StopMonitoring();
    manager->RenderAudioToSpeakers(false);
    // No capture callback may reach this node after the dialog (nor after
    // its destruction at quit).
    m_previewOn.store(false);
    manager->SetVideoAllocator(nullptr, -1);
    manager->SetAudioAllocator(nullptr, -1);
    // Only a confirmed dialog reads the device's current configuration and channel pair back into
    // the caller's variables.
    if (confirmed) {
        config = manager->SerializeDeviceConfig();
        manager->GetSDIChannels(left, right);
    }
    SendPacket(new CommandPacket(3), 0);
    Disconnect(0);
    m_uvMeter->Disconnect(0);
    return confirmed;
}

bool DeviceConfigWndCommander::ExecCameraConfig(QWidget *parent, const std::string &deviceId, std::string &config)
{
    const std::shared_ptr<CaptureManager> manager = getGlobalCommander()->captureManager();
    if (!manager || !manager->SelectDevice(deviceId))
        return false;
    // Unlike the capture path, an empty config is passed as it is, with no first-time save.
    manager->UnserializeDeviceConfig(config.c_str(), static_cast<unsigned long>(config.size()));
    m_openDialog = 2;
    MediaTypeList formats;
    manager->GetMediaTypes(formats);
    if (formats.empty()) {
        CaptureDeviceInfo info;
        manager->GetSelectedDevice(info);
        DeviceNameInfo device;
        // A single input is built from the selected device's model id and name and made the active
        // one.
        device.m_inputs.push_back(DeviceNameInfo::DevInputInfo{info.m_model_id, info.m_name, std::string()});
        device.m_activeInput = 0;
        // The camera's own settings dialog (one that says there is nothing
        // to set when so); a change is reported only when the camera took
        // a new setting, since the callers then refresh the device's rate.
        return ShowConfigurationPanel(device, DEVICE_VIDEO);
    }
    m_camDialog->setParent(parent, CustomDialog::WndFlags());
    m_camDialog->setWindowModality(Qt::WindowModal);
    // The device's current media type preselects the matching group and size.
    m_camDialog->InitMediaTypes(formats, manager->GetMediaType());
    m_camDialog->raise();
    bool result = false;
    // Save counts as a change even when no format is chosen; config is rewritten only when one is.
    if (m_camDialog->exec() == CamPropertiesWindow::RESULT_SAVE) {
        if (const MediaTypePtr format = m_camDialog->GetMediaType()) {
            manager->SetMediaType(format);
            config = manager->SerializeDeviceConfig();
        }
        result = true;
    }
    m_camDialog->setParent(nullptr, CustomDialog::WndFlags());
    return result;
}

void DeviceConfigWndCommander::onSelectedDeviceChangedCmd(Command *)
{
    // Ending the open dialog lets its exec return, so onShowDeviceConfigCmd resumes and resets
    // m_openDialog; with no dialog open nothing happens.
    if (m_openDialog == 1)
        btnClosePressed();
    else if (m_openDialog == 2)
        m_camDialog->done(CamPropertiesWindow::RESULT_CLOSE);
}

void DeviceConfigWndCommander::onQuitCmd(Command *cmd)
{
    // Quitting closes an open dialog exactly as a device change does.
    onSelectedDeviceChangedCmd(cmd);
}

void DeviceConfigWndCommander::onAudioMixerUvMeterValueCmd(Command *cmd)
{
    // Level reports update the meters only while the capture window is up.
    if (m_openDialog != 1)
        return;
    const auto *levels = static_cast<AudioMixerUvMeterValueCmd *>(cmd);
    // Each channel record overwrites both meters, so with several records the last one stays
    // shown.
    for (const AudioMixerUvMeterValueCmd::ChannelUv &record : levels->m_channels) {
        m_captureWindow->leftMeter()->SetVolume(record.m_level[0]);
        m_captureWindow->leftMeter()->repaint();
        m_captureWindow->rightMeter()->SetVolume(record.m_level[1]);
        m_captureWindow->rightMeter()->repaint();
    }
}

void DeviceConfigWndCommander::btnOkPressed()
{
    EndCaptureWindow(DeviceConfigWnd::RESULT_FINISH);
}

void DeviceConfigWndCommander::btnCancelPressed()
{
    EndCaptureWindow(DeviceConfigWnd::RESULT_CANCEL);
}

void DeviceConfigWndCommander::btnClosePressed()
{
    EndCaptureWindow(DeviceConfigWnd::RESULT_CLOSE);
}

void DeviceConfigWndCommander::EndCaptureWindow(int result)
{
    // m_ending blocks re-entry: processEvents below can run another button handler, which then
    // returns here.
    if (m_ending || !m_captureWindow->isVisible())
        return;
    m_ending = true;
    // Events already posted are delivered before the preview flag is cleared.
    QCoreApplication::sendPostedEvents();
    {
        MutexLocker hold(m_lock);
        m_previewOn.store(false);
    }
    // Not under the lock: a handler run from here may want it.
    QCoreApplication::processEvents();
    // Ends the modal exec in ExecCaptureDeviceConfig with this result.
    m_captureWindow->done(result);
}

void DeviceConfigWndCommander::AddPacket(Packet *packet)
{
    if (!packet)
        return;
    if (packet->GetType() == Packet::PAK_AUDIO) {
        // Audio bypasses the preview check; the packet leaves on out 0 toward the meter.
        SendPacket(packet, 0);
        return;
    }
    // Any packet that is neither audio nor video is freed here, since this node owns every packet
    // it receives.
    if (packet->GetType() != Packet::PAK_VIDEO) {
        delete packet;
        return;
    }
    auto *frame = static_cast<VideoFrame *>(packet);
    const double now = GetSystemTimeMillisec();
    // A frame is dropped when preview is off or 40 ms or less have passed: with the last frame at
    // 1000, a frame at 1040 is dropped and one at 1040.5 is shown.
    if (!m_previewOn.load() || !PreviewDue(now, m_lastPreviewTime.load())) {
        delete frame;
        return;
    }
    // The time is stored before conversion, so a frame whose conversion is refused still resets
    // the interval.
    m_lastPreviewTime.store(now);
    PreviewWindow *preview = m_captureWindow->preview();
    if (preview->IsOfflineMode())
        preview->resetOfflineMode();
    std::unique_ptr<VideoFrame> used;
    int depth = 32;
    // RGB frames are used directly, with their own bit depth; any other format is converted to the
    // preview's view size and shown with depth 32.
    if (frame->m_format == VideoFrame::RGB24 || frame->m_format == VideoFrame::RGB32) {
        depth = frame->m_format == VideoFrame::RGB24 ? 24 : 32;
        used.reset(frame);
    } else {
        used.reset(ColorspaceConverterCommander::ColorspaceConvertToRgb(frame, preview->ViewWidth(),
                                                                        preview->ViewHeaight()));
        // The source frame is freed after conversion; used owns the converted picture.
        delete frame;
        // A refused conversion: the picture is dropped.
        if (!used)
            return;
    }
    // used frees the picture on return, after setImage has taken it.
    m_captureWindow->setImage(reinterpret_cast<char *>(used->GetData()), used->m_width, used->m_height, depth,
                              used->m_bottom_up, true, 0);
}
