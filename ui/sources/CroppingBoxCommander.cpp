/*
 * Runs the cropping window. A CroppingBoxCmd selects the stored capture device, registers this
 * controller as its picture receiver and opens a new modal CroppingWinBox holding the stored crop,
 * then blocks in exec() until a closing handler ends it, and finally tears the device and window
 * down. Meanwhile AddPacket, on the capture thread, paces, converts and copies pictures into the
 * window. Button and edit events reach the controller through 24 id-numbered handlers, and one
 * CropBtnTimer repeats a held arrow. m_previewOn, under m_lock, decides whether a picture may
 * still reach the window.
 */
#include "ui/sources/CroppingBoxCommander.h"

#include "Commanders/video/ColorspaceConverterCommander.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/SystemTime.h"
#include "Control/VideoFrame.h"
#include "Control/commands/WindowCommands.h"
#include "capture/CaptureManager.h"
#include "core/BroadcastStateMachine.h"
#include "core/GlobalCommander.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"
#include "toolkit/Button.h"
#include "toolkit/CustomDialog.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Edit.h"
#include "ui/sources/CroppingWinBox.h"

#include <QCoreApplication>
#include <QImage>
#include <QTimerEvent>

#include <cstring>
#include <memory>

// Each arrow press deletes the previous timer before making a new one; a release or the
// controller's teardown deletes it and sets this back to null.
CropBtnTimer *g_cropBtnTimer = nullptr;

namespace {

// Handler ids, as the window's buttons and edits are bound.
enum : int {
    IdClose = 0,
    IdSave = 1,
    IdCancel = 2,
    // A press id maps to its click id by subtracting IdFirstPress - IdFirstStep, so 14 becomes 6.
    // Both ranges must stay kArrowCount long and in the same button order.
    IdFirstStep = 3,  // arrow clicks 3..10, in the window's button order
    IdFirstPress = 11, // arrow presses 11..18
    IdRelease = 19,
    IdFirstEdit = 20, // Top, Right, Left, Bottom
};
constexpr int kArrowCount = 8;

} // namespace

// ---- handlers and the repeat timer

void CroppingBoxBtnHandler::occured()
{
    CroppingBoxCommander *c = m_commander;
    // The checks run in id order, so each range is bounded by the one before it. Anything from 20
    // up reaches the edit handler.
    if (m_id == IdClose)
        c->btnClosePressed();
    else if (m_id == IdSave)
        c->btnOkPressed();
    else if (m_id == IdCancel)
        c->btnCancelPressed();
    else if (m_id < IdFirstPress)
        c->btnCroppingPressed(m_id);
    else if (m_id < IdRelease)
        c->btnCroppingLowPressed(m_id);
    else if (m_id == IdRelease)
        c->btnCroppingLowReleased();
    else
        c->editCroppingOut(m_id);
}

CropBtnTimer::CropBtnTimer(CroppingBoxCommander *commander, int stepId) : m_stepId(stepId), m_commander(commander)
{
    m_timerId = startTimer(kIntervalMs);
}

CropBtnTimer::~CropBtnTimer()
{
    if (m_timerId)
        killTimer(m_timerId);
}

void CropBtnTimer::timerEvent(QTimerEvent *)
{
    // The count stops at kQuietTicks. Ticks 1 to 10 (500 ms) only count; from the eleventh on,
    // every 50 ms tick steps the arrow as a click would.
    if (m_ticks < kQuietTicks) {
        ++m_ticks;
        return;
    }
    m_commander->btnCroppingPressed(m_stepId);
}

// ---- the controller

CroppingBoxCommander::CroppingBoxCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
{
    setKind(node_kind::CroppingBoxCommander);
}

CroppingBoxCommander::~CroppingBoxCommander()
{
    // A repeat timer still pointing here would call this object after its destruction, so it is
    // deleted first.
    if (g_cropBtnTimer && g_cropBtnTimer->m_commander == this)
        btnCroppingLowReleased();
    DestroyHandlers();
    delete m_window;
    m_window = nullptr;
}

void CroppingBoxCommander::execCommand(Command *cmd)
{
    // Only the three handled commands are logged; any other returns before the log scope is made.
    void (CroppingBoxCommander::*handler)(Command *) = nullptr;
    switch (cmd->type()) {
    case cmd_id::CroppingBoxCmd: handler = &CroppingBoxCommander::onCroppingBoxCmd; break;
    case cmd_id::SelectedDeviceChangedCmd: handler = &CroppingBoxCommander::onSelectedDeviceChangedCmd; break;
    case cmd_id::QuitCmd: handler = &CroppingBoxCommander::onQuitCmd; break;
    default: return;
    }
    ExecCommandLogScope log(this, cmd);
    (this->*handler)(cmd);
}

void CroppingBoxCommander::onCroppingBoxCmd(Command *command)
{
    // exec() below runs a nested event loop, so a second CroppingBoxCmd can arrive while the first
    // window is open; m_busy turns it away.
    if (m_busy)
        return;
    GlobalCommander *root = getGlobalCommander();
    const int state = root->broadcast().state();
    // Any state numbered from BS_STARTING to BS_WAITING_RECONNECT counts as a running broadcast.
    if (state >= BS_STARTING && state <= BS_WAITING_RECONNECT) {
        DebugLog("CroppingBoxCommander::onCroppingBoxCmd - refused while a broadcast runs");
        return;
    }
    std::shared_ptr<CaptureManager> capture = root->captureManager();
    settings::HarvolySettings *store = GetSettings();
    if (!capture || !store)
        return;
    m_busy = true;
    {
        MutexLocker hold(m_lock);
        // Starting the pacing clock here delays the first picture until kPreviewIntervalMs has
        // passed since the command.
        m_lastPreview = GetSystemTimeMillisec();
    }
    auto *cmd = static_cast<CroppingBoxCmd *>(command);

    std::string deviceId;
    std::string config;
    {
        auto global = store->GetGlobal();
        deviceId = global->CurrentCaptureDeviceId().toStdString();
        config = global->CaptureDeviceSettings(deviceId);
    }
    // Every return after m_busy is set must clear it, or every later command would be refused.
    if (!capture->SelectDevice(deviceId)) {
        m_busy = false;
        return;
    }
    capture->UnserializeDeviceConfig(config.c_str(), static_cast<unsigned long>(config.size()));
    capture->SetVideoAllocator(this, -2);
    capture->StartMonitoring();
    DebugLog("CroppingBoxCommander::onStartBroadcastCmd - Start monitoring");
    if (!capture->Monitoring())
        DebugLog("CroppingBoxCommander::onStartBroadcastCmd - camera is locked");

    m_window = new CroppingWinBox(nullptr);
    m_window->setParent(cmd->m_parent, CustomDialog::WndFlags());
    m_window->setWindowModality(Qt::WindowModal);
    CreateHandlers();
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(m_window, cmd->m_parent);

    // The lock keeps the output's shape the preferences sent; the pictures
    // do not replace it with their own.
    m_window->setAspect(cmd->m_widthTerm, cmd->m_heightTerm);
    int top = 0, right = 0, left = 0, bottom = 0;
    {
        auto global = store->GetGlobal();
        bottom = global->Get(settings::gkey::cropping_bottom);
        left = global->Get(settings::gkey::cropping_left);
        right = global->Get(settings::gkey::cropping_right);
        top = global->Get(settings::gkey::cropping_top);
    }
    m_window->setPreview(top, right, left, bottom);
    m_window->UpdateEdits(true);

    {
        MutexLocker hold(m_lock);
        // This is set only once the window is fully prepared, so AddPacket never draws into a
        // window that is still being built.
        m_previewOn = true;
    }
    m_window->raise();
    // This blocks in the window's own loop until EndWindow calls done() or the window is closed
    // another way; commands and handlers still run meanwhile.
    m_window->exec();

    // However the loop ended, no picture reaches the window from here on.
    {
        MutexLocker hold(m_lock);
        // This is cleared again for an ending that did not pass through EndWindow.
        m_previewOn = false;
    }
    if (g_cropBtnTimer && g_cropBtnTimer->m_commander == this)
        btnCroppingLowReleased();
    m_window->setParent(nullptr);
    // Pictures stop and the receiver is unregistered, and the handlers are unbound, before the
    // window is deleted.
    capture->StopMonitoring();
    capture->SetVideoAllocator(nullptr, -1);
    DebugLog("CroppingBoxCommander:: Stop monitoring");
    DestroyHandlers();
    delete m_window;
    m_window = nullptr;
    m_busy = false;
}

void CroppingBoxCommander::onSelectedDeviceChangedCmd(Command *)
{
    bool open = false;
    {
        MutexLocker hold(m_lock);
        open = m_previewOn;
    }
    // EndWindow checks m_previewOn again under the lock, so this close and a closing click cannot
    // both act.
    if (open)
        btnClosePressed();
}

void CroppingBoxCommander::onQuitCmd(Command *cmd)
{
    onSelectedDeviceChangedCmd(cmd);
}

void CroppingBoxCommander::AddPacket(Packet *packet)
{
    if (!packet)
        return;
    // Ownership is taken at once, so every return below deletes the packet.
    std::unique_ptr<Packet> owned(packet);
    MutexLocker hold(m_lock);
    if (!m_previewOn || !m_window || packet->GetType() != Packet::PAK_VIDEO)
        return;
    const double now = GetSystemTimeMillisec();
    // For example, if the last picture was shown at 1000 ms, one arriving at 1040 is dropped (40
    // is not over 50) and one at 1051 is shown.
    if (!PreviewDue(now, m_lastPreview))
        return;

    auto *frame = static_cast<VideoFrame *>(packet);
    std::unique_ptr<VideoFrame> converted;
    if (frame->m_format != VideoFrame::RGB24 && frame->m_format != VideoFrame::RGB32) {
        int top = 0, right = 0, left = 0, bottom = 0;
        QRect rect;
        m_window->getPreview(top, right, left, bottom, rect);
        // The conversion targets the preview rectangle's size. The result is owned by converted
        // and freed on return.
        converted.reset(ColorspaceConverterCommander::ColorspaceConvertToRgb(frame, rect.width(), rect.height()));
        if (converted)
            frame = converted.get();
    }
    // A picture the converter refused is still in its own format: its rows
    // are shorter than 32-bit ones, so reading it as such runs past its end.
    const bool rgb24 = frame->m_format == VideoFrame::RGB24;
    if (!rgb24 && frame->m_format != VideoFrame::RGB32) {
        DebugLog("Wrong format cropping video frames!!!");
        return;
    }
    ColorspaceConverterCommander::ConvertFrameToAnaglyph(frame);
    const int rowBytes = VideoFrame::RowBytes(frame->m_format, frame->m_width);
    // This rejects a frame whose stride is shorter than one pixel row or whose lines, all counted,
    // exceed its buffer. The product is taken in 64 bits so it cannot overflow.
    if (frame->m_width <= 0 || frame->m_height <= 0 || frame->m_bytes_per_line < rowBytes ||
        uint64_t(frame->m_bytes_per_line) * uint64_t(frame->m_height) > frame->GetSize())
        return;
    m_window->setPreviewRectSize(frame->m_width, frame->m_height);
    // Only a picture that is actually shown restarts the pacing clock.
    m_lastPreview = now;
    // Copied into a picture kept for the feed, so a steady feed allocates
    // nothing; the window copies it again under its own lock. setImage asks
    // for its own repaint on the main thread.
    const QImage::Format format = rgb24 ? QImage::Format_RGB888 : QImage::Format_ARGB32;
    if (m_picture.width() != frame->m_width || m_picture.height() != frame->m_height || m_picture.format() != format)
        m_picture = QImage(frame->m_width, frame->m_height, format);
    // The copy goes line by line because the frame's stride and the QImage's line length can
    // differ; only rowBytes of each line are pixels.
    for (int y = 0; y < frame->m_height; ++y)
        std::memcpy(m_picture.scanLine(y), frame->GetData() + size_t(y) * size_t(frame->m_bytes_per_line),
                    size_t(rowBytes));
    m_window->setImage(m_picture, frame->m_bottom_up);
    m_picturesShown.fetch_add(1);
}

void CroppingBoxCommander::EndWindow(int result, bool store)
{
    {
        MutexLocker hold(m_lock);
        // Only the first ending acts: the events processed below may hold a
        // device change or a second click.
        if (!m_previewOn)
            return;
        // With no settings store the crop is not kept, but the window still ends.
        if (store && m_window) {
            int top = 0, right = 0, left = 0, bottom = 0;
            QRect unused;
            m_window->getPreview(top, right, left, bottom, unused);
            if (settings::HarvolySettings *settingsStore = GetSettings()) {
                {
                    auto global = settingsStore->GetGlobal();
                    global->Set(settings::gkey::cropping_top, top);
                    global->Set(settings::gkey::cropping_right, right);
                    global->Set(settings::gkey::cropping_left, left);
                    global->Set(settings::gkey::cropping_bottom, bottom);
                }
                settingsStore->Save();
            }
        }
        m_previewOn = false;
    }
    // Without our lock: a picture waiting for it must not wait for these.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // done(result) ends exec() in onCroppingBoxCmd, which then tears the window down.
    if (m_window)
        m_window->done(result);
}

void CroppingBoxCommander::btnOkPressed()
{
    // SAVE is the only ending that stores the crop.
    EndWindow(CroppingWinBox::RESULT_SAVE, true);
}

void CroppingBoxCommander::btnCancelPressed()
{
    EndWindow(CroppingWinBox::RESULT_CANCEL, false);
}

void CroppingBoxCommander::btnClosePressed()
{
    EndWindow(CroppingWinBox::RESULT_CLOSE, false);
}

void CroppingBoxCommander::btnCroppingPressed(int id)
{
    // Click ids 3..10, which the repeat timer also sends, reach the window unchanged.
    if (m_window)
        m_window->setCropButton(id);
}

void CroppingBoxCommander::editCroppingOut(int id)
{
    if (m_window)
        m_window->setCropEdit(id);
}

void CroppingBoxCommander::btnCroppingLowPressed(int id)
{
    // Only the latest pressed arrow repeats. For example, press id 11 repeats step id 3.
    delete g_cropBtnTimer;
    g_cropBtnTimer = new CropBtnTimer(this, id - IdFirstPress + IdFirstStep);
}

void CroppingBoxCommander::btnCroppingLowReleased()
{
    // All eight arrows share id 19, so any release stops the one timer.
    delete g_cropBtnTimer;
    g_cropBtnTimer = nullptr;
}

void CroppingBoxCommander::CreateHandlers()
{
    DestroyHandlers();
    for (int id = 0; id < kHandlerCount; ++id)
        m_handlers[size_t(id)] = new CroppingBoxBtnHandler(this, id);
    // Close, SAVE and CANCEL are the window's first three buttons; the eight
    // arrows follow in the step order.
    for (int i = 0; i < IdFirstStep; ++i)
        m_window->button(i)->setPressedEvent(m_handlers[size_t(i)]);
    for (int i = 0; i < kArrowCount; ++i) {
        // Arrows are taken from BtnTopUp onward, so the window's arrow buttons must follow the
        // step order of ids 3..10.
        Button *arrow = m_window->button(CroppingWinBox::BtnTopUp + i);
        arrow->setPressedEvent(m_handlers[size_t(IdFirstStep + i)]);
        arrow->setLowPressedEvent(m_handlers[size_t(IdFirstPress + i)]);
        arrow->setLowReleasedEvent(m_handlers[IdRelease]);
    }
    for (int i = 0; i < CroppingWinBox::EditCount; ++i) {
        Edit *edit = m_window->edit(i);
        // One handler serves both hooks, so typing in an edit and leaving it both pass its value
        // on.
        edit->textChangedHook = m_handlers[size_t(IdFirstEdit + i)];
        edit->focusOutHook = m_handlers[size_t(IdFirstEdit + i)];
    }
}

void CroppingBoxCommander::DestroyHandlers()
{
    // The window may outlive this call by a moment; it must not call a
    // deleted hook.
    if (m_window) {
        // All ButtonCount buttons are cleared, not only the bound ones. With no window, only the
        // handlers are deleted.
        for (int i = 0; i < CroppingWinBox::ButtonCount; ++i) {
            Button *b = m_window->button(i);
            b->setPressedEvent(nullptr);
            b->setLowPressedEvent(nullptr);
            b->setLowReleasedEvent(nullptr);
        }
        for (int i = 0; i < CroppingWinBox::EditCount; ++i) {
            m_window->edit(i)->textChangedHook = nullptr;
            m_window->edit(i)->focusOutHook = nullptr;
        }
    }
    // Each entry is nulled after deletion, so a later call, such as the destructor's, deletes
    // nothing.
    for (CroppingBoxBtnHandler *&h : m_handlers) {
        delete h;
        h = nullptr;
    }
}
