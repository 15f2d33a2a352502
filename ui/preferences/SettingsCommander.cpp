/*
 * Runs the Preferences dialog: it creates the hidden SettingsWindow, ties its hooks and signals to
 * this object's handlers, fills the controls from the store, and runs the window modally inside
 * ShowSettingsCmd. The constructor binds each EventHandler to a member function, and
 * CreateHandlers later hands those handlers to the window. initialize must run before any showing,
 * because onShowSettingsCmd returns at once while m_window is null. m_dialogRunning is true only
 * during exec, and the event filter, onQuitCmd and the cancel path depend on it. The close button,
 * CANCEL, Escape, a window close and a quit all end in onbtnCancelClicked.
 */
#include "ui/preferences/SettingsCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/DeviceCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "settings/SettingsObject.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Edit.h"
#include "toolkit/EditHotKey.h"
#include "toolkit/Slider.h"
#include "ui/preferences/SettingsWindow.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>

// The QObject has no parent, so this object's lifetime follows the command tree. Each handler
// member stores this object and one member function, and nothing calls it until CreateHandlers
// gives it to the window.
SettingsCommander::SettingsCommander(CommandTarget *parent, const char *name)
    : QObject(nullptr)
    , CommandTarget(parent, name, false)
    , m_focusOutEventY(this, &SettingsCommander::onfocusOutEventYOccured)
    , m_sliderCameraAudioEvent(this, &SettingsCommander::onsliderCameraAudioOccured)
    , m_sliderScreenAudioEvent(this, &SettingsCommander::onsliderScreenAudioOccured)
    , m_mouseClickSetEvent(this, &SettingsCommander::onmouseClickSetEventOccured)
    , m_mouseMoveSetEvent(this, &SettingsCommander::onmouseMoveSetEventOccured)
    , m_showWinEvent(this, &SettingsCommander::onshowWinEventOccured)
    , m_hideWinEvent(this, &SettingsCommander::onhideWinEventOccured)
    , m_webviewPressedEvent(this, &SettingsCommander::onwebviewPressedOccured)
    , m_activateWinEvent(this, &SettingsCommander::onactivateWinEventOccured)
    , m_deactivateWinEvent(this, &SettingsCommander::ondeactivateWinEventOccured)
{
    setKind(node_kind::SettingsCommander);
    DebugLog("SettingsCommander:: Load Settings");
}

// The window was made in initialize with no parent and is detached from its parent after each
// exec, so this object deletes it here. If initialize never ran, m_window is null and the delete
// does nothing.
SettingsCommander::~SettingsCommander()
{
    delete m_window;
    m_window = nullptr;
}

// The window has to exist before CreateHandlers and CreateConnection, because both reach into its
// controls. The stereo and mono labels have to be set before LoadControls, which adds them to the
// channels combo and which ChosenChannels compares against. The base initialize runs last.
void SettingsCommander::initialize()
{
    ShowInitializingProgressCmd progress(GlobalCommander::tr("Initialize Settings Window"));
    getGlobalCommander()->execCommand(&progress);
    DebugLog("SettingsCommander:: Initialize");
    // The window is created with no parent and stays hidden; each ShowSettingsCmd gives it a
    // parent just for the time it is shown.
    m_window = new SettingsWindow(nullptr);
    m_window->hide();
    // The filter catches the window's Close event and Escape key so they take the cancel path
    // instead of simply closing the dialog.
    m_window->installEventFilter(this);
    m_stereoLabel = GlobalCommander::tr("stereo");
    m_monoLabel = GlobalCommander::tr("mono");
    CreateHandlers();
    CreateConnection();
    LoadControls();
    TestCmd announce(static_cast<CommandTarget *>(this), 2);
    getGlobalCommander()->execCommand(&announce);
    CommandTarget::initialize();
}

// Each handled command runs inside a log scope. Every command, handled here or not, is then passed
// to the base class.
void SettingsCommander::execCommand(Command *cmd)
{
    switch (cmd->type()) {
    case cmd_id::ShowSettingsCmd: {
        ExecCommandLogScope log(this, cmd);
        onShowSettingsCmd(cmd);
        break;
    }
    case cmd_id::DeviceStateEventCmd: {
        ExecCommandLogScope log(this, cmd);
        onDeviceStateEventCmd(cmd);
        break;
    }
    case cmd_id::QuitCmd: {
        ExecCommandLogScope log(this, cmd);
        onQuitCmd(cmd);
        break;
    }
    default: break;
    }
    CommandTarget::execCommand(cmd);
}

// A ShowSettingsCmd that arrives while the dialog already runs, for example one posted inside the
// modal loop, is ignored. The same happens before initialize.
void SettingsCommander::onShowSettingsCmd(Command *cmd)
{
    if (!m_window || m_dialogRunning)
        return;
    // This cast is valid only because execCommand routes only ShowSettingsCmd here.
    QWidget *parent = static_cast<ShowSettingsCmd *>(cmd)->m_parent;
    m_window->setParent(parent, CustomDialog::WndFlags());
    m_window->setWindowModality(Qt::WindowModal);
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(m_window, parent);
    // The stored device is read before LoadControls, because the reload rebuilds the device list
    // and can write a different device into the store.
    settings::SettingsHandler<settings::GlobalSettings> global;
    if (settings::HarvolySettings *store = GetSettings())
        global = store->GetGlobal();
    const std::string storedDevice = global ? global->Get(settings::gkey::capture_device).toStdString() : std::string();
    LoadControls();
    // The reset stops a device remembered at an earlier opening from being restored by this
    // opening's cancel.
    m_openingDevice.reset();
    // If the reload changed the stored device, the earlier one is kept for RestoreOpeningDevice.
    // For example, if "A" was stored and the rebuild stored "B", m_openingDevice becomes "A".
    if (global && global->Get(settings::gkey::capture_device).toStdString() != storedDevice)
        m_openingDevice = storedDevice;
    // Only the first opening finds no page. Clicking the General tab as well keeps the tab
    // buttons' state in step with the page shown.
    if (m_window->m_currentPage == SettingsWindow::PAGE_NONE) {
        m_window->switchToPage(SettingsWindow::PAGE_GENERAL);
        m_window->m_btnTabGeneral->click();
    }
    // The flag is set before exec so that the event filter and the cancel path act during the
    // modal loop. exec returns only after done() ends it.
    m_dialogRunning = true;
    m_window->exec();
    // Removing the parent after the dialog closes means the window is not deleted along with that
    // parent and stays owned by this object.
    m_window->setParent(nullptr, CustomDialog::WndFlags());
    m_dialogRunning = false;
}

void SettingsCommander::onQuitCmd(Command *)
{
    // Only an open dialog has something to undo; a closed one would write the
    // last opening's count into whatever level is current at quit.
    if (m_dialogRunning)
        onbtnCancelClicked();
}

// The channels combo stores its count at once, so cancel writes the loaded count back into the
// level it came from. Both fields start at -1, so nothing is written before a load has recorded
// them.
void SettingsCommander::onbtnCancelClicked(bool)
{
    if (m_loadedChannelCount != -1 && m_loadedChannelLevel >= 0) {
        if (settings::HarvolySettings *store = GetSettings())
            store->GetGeneralLevel(settings::SettingsLevelType(m_loadedChannelLevel))
                ->Audio_num_channels(m_loadedChannelCount);
    }
    RestoreOpeningDevice();
    // Any open mixer is closed without storing, and then the modal exec ends.
    HideAudioMixerCmd hide(false);
    getGlobalCommander()->execCommand(&hide);
    if (m_window)
        m_window->done(2);
}

// The close button takes the same path as CANCEL.
void SettingsCommander::onbtnCloseClicked(bool)
{
    onbtnCancelClicked();
}

// The filter acts only on the settings window while the dialog runs. Every other event, and every
// event outside exec, passes on untouched.
bool SettingsCommander::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || !m_dialogRunning)
        return false;
    // Returning true consumes the close so the window does not shut itself; instead the cancel
    // path's done() ends the dialog.
    if (event->type() == QEvent::Close) {
        onbtnCancelClicked();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only a bare Escape counts; Shift+Escape, for example, reaches the window as usual.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            onbtnCancelClicked();
            return true;
        }
    }
    return false;
}

// The window keeps raw pointers to these handler members. They stay valid for the window's whole
// life, because the destructor deletes the window before the members are destroyed.
void SettingsCommander::CreateHandlers()
{
    m_window->m_mouseClickEvent = &m_mouseClickSetEvent;
    m_window->m_mouseMoveEvent = &m_mouseMoveSetEvent;
    m_window->m_showEvent = &m_showWinEvent;
    m_window->m_hideEvent = &m_hideWinEvent;
    m_window->m_activateEvent = &m_activateWinEvent;
    m_window->m_deactivateEvent = &m_deactivateWinEvent;
    m_window->m_editOutputY->focusOutHook = &m_focusOutEventY;
    m_window->m_sliderCameraAudio->changedEvent = &m_sliderCameraAudioEvent;
    m_window->m_sliderScreenAudio->changedEvent = &m_sliderScreenAudioEvent;
    m_window->m_webviewEvent = &m_webviewPressedEvent;
}

// Each control signal is linked to its slot on this object. Buttons use clicked, check boxes use
// pressed, and text fields mostly use editingFinished.
void SettingsCommander::CreateConnection()
{
    SettingsWindow *w = m_window;
    using S = SettingsCommander;
    connect(w->m_btnClose, &QAbstractButton::clicked, this, &S::onbtnCloseClicked);
    connect(w->m_btnSave, &QAbstractButton::clicked, this, &S::onbtnSaveClicked);
    connect(w->m_btnCancel, &QAbstractButton::clicked, this, &S::onbtnCancelClicked);

    connect(w->m_btnTabGeneral, &QAbstractButton::clicked, this, &S::onbtnTabGeneralClicked);
    connect(w->m_btnTabVideo, &QAbstractButton::clicked, this, &S::onbtnTabVideoClicked);
    connect(w->m_btnTabAudio, &QAbstractButton::clicked, this, &S::onbtnTabAudioClicked);
    connect(w->m_btnTabDesktop, &QAbstractButton::clicked, this, &S::onbtnTabDesktopClicked);
    connect(w->m_btnTabHotkeys, &QAbstractButton::clicked, this, &S::onbtnTabHotkeysClicked);

    connect(w->m_comboAspectRatio, &QComboBox::activated, this, &S::oncomboAspectRatioActivated);
    connect(w->m_checkLockRatio, &QAbstractButton::pressed, this, &S::oncheckLockRatioPressed);
    connect(w->m_btnCopySource, &QAbstractButton::clicked, this, &S::onbtnCopySourceClicked);
    connect(w->m_btnVideoCropping, &QAbstractButton::clicked, this, &S::onbtnVideoCroppingClicked);
    connect(w->m_editOutputX, &QLineEdit::textEdited, this, &S::oneditOutputXEdited, Qt::DirectConnection);
    connect(w->m_editOutputY, &QLineEdit::textEdited, this, &S::oneditOutputYEdited, Qt::DirectConnection);

    connect(w->m_comboAudioTargetBitrate, &QComboBox::activated, this, &S::oncomboAudioTargetBitrateActivated);
    connect(w->m_comboAudioChannels, &QComboBox::activated, this, &S::oncomboAudioChannelsActivated);
    connect(w->m_comboAudioSamplingRate, &QComboBox::activated, this, &S::oncomboSamplingRateActivated);
    connect(w->m_btnAudioMixerSpawner, &QAbstractButton::clicked, this, &S::onbtnAudioMixerSpawnerClicked);

    // In the order of the HOTKEYS page's rows.
    void (S::*const hotKeySlots[SettingsWindow::kHotKeyRows])() = {
        &S::oneditBroadcastStartChanged, &S::oneditBroadcastStopChanged, &S::oneditZoomInChanged,
        &S::oneditZoomOutChanged,        &S::oneditCameraChanged,        &S::onedit3DMixChanged,
        &S::onedit2DMixChanged,          &S::oneditCaptureChanged,       &S::oneditMinimizeChanged,
        &S::oneditGreenBracketsChanged,
    };
    // Edit i gets slot i, so the slot array, the HOTKEYS rows and g_hotKeyRecords must keep one
    // order.
    for (int i = 0; i < SettingsWindow::kHotKeyRows; ++i)
        connect(w->m_editHotKey[i], &QLineEdit::editingFinished, this, hotKeySlots[i], Qt::DirectConnection);

    connect(w->m_comboVideoSource, &QComboBox::activated, this, &S::oncomboVideoSourceActivated);
    connect(w->m_checkDeviceRate, &QAbstractButton::pressed, this, &S::oncheckDeviceRatePressed);
    connect(w->m_btnVideoInputs, &QAbstractButton::clicked, this, &S::onbtnVideoInputsClicked);
    connect(w->m_btnVideoSettings, &QAbstractButton::clicked, this, &S::onbtnVideoSettingsClicked);
    // The frame-rate combo is editable, so its inner line edit is linked. The slot runs when
    // typing ends, not on each keystroke.
    connect(w->m_comboVideoTargetFrameRate->lineEdit(), &QLineEdit::editingFinished, this,
            &S::oneditVideoTargetFrameRateEdited);
    connect(w->m_editVideoTargetBitrate, &QLineEdit::editingFinished, this, &S::oneditVideoTargetBitrateEdited);
    connect(w->m_editKeyframeInterval, &QLineEdit::editingFinished, this, &S::oneditKeyframeIntervalEdited);

    const std::pair<CheckBox *, void (S::*)()> checkSlots[] = {
        {w->m_checkSaveVideoToFile, &S::oncheckSaveVideoToFilePressed},
        {w->m_checkLanguage, &S::oncheckLanguagePressed},
        {w->m_checkRestartStream, &S::oncheckRestartStream},
        {w->m_checkHighlightMouse, &S::oncheckHighlightMousePressed},
        {w->m_checkShowPreview, &S::oncheckShowPreviewPressed},
        {w->m_checkSeparateWindow, &S::oncheckShowPreviewInWinPressed},
        {w->m_checkShowMouse, &S::oncheckShowMousePressed},
        {w->m_checkNoQualitySuggestions, &S::oncheckQualitySuggestionPressed},
        {w->m_checkAlwaysOnTop, &S::oncheckOnTopWindowPressed},
        {w->m_checkMinimizeWindow, &S::oncheckMinimizeWindowPressed},
        {w->m_checkEnable3D, &S::oncheckEnable3DPressed},
        {w->m_checkAutoMix, &S::oncheckAutoMixPressed},
        {w->m_checkMute, &S::oncheckCameraAudioPressed},
        {w->m_checkScreenAudio, &S::oncheckScreenAudioPressed},
        {w->m_checkHardwareAcceleration, &S::oncheckUseHardwareAccelerationPressed},
    };
    // Using pressed instead of toggled means LoadControls' setChecked calls run none of these
    // slots.
    for (const auto &[box, slot] : checkSlots)
        connect(box, &QAbstractButton::pressed, this, slot);
    connect(w->m_editMeterCalibration, &QLineEdit::editingFinished, this, &S::oneditUvCalibrationChanged);
    connect(w->m_editRestartStreamInterval, &QLineEdit::editingFinished, this, &S::oneditRestartStreamIntervalChanged);
    connect(w->m_editHighlightMouse, &QLineEdit::editingFinished, this, &S::oneditHighlightMouseChanged);

    const std::pair<QAbstractButton *, void (S::*)(bool)> buttonSlots[] = {
        {w->m_btnLoadBackground, &S::onbtnLoadBackgroundClicked},
        {w->m_btnRemoveBackground, &S::onbtnRemoveBackgroundClicked},
        {w->m_btnChooseRecordingLocation, &S::onbtnChooseRecordingLocationClicked},
        {w->m_btnSaveLogs, &S::onbtnSaveLogsClicked},
        {w->m_btnClearCache, &S::onbtnClearCacheClicked},
        {w->m_btnAbout, &S::onbtnAboutClicked},
    };
    for (const auto &[button, slot] : buttonSlots)
        connect(button, &QAbstractButton::clicked, this, slot);
}

// The hooks.

void SettingsCommander::onfocusOutEventYOccured()
{
    (void)m_window->m_editOutputY->text().toInt();
}

void SettingsCommander::onsliderCameraAudioOccured()
{
    DebugLog("CAMERA AUDIO");
}

void SettingsCommander::onsliderScreenAudioOccured()
{
    DebugLog("SCREEN AUDIO");
}

// Clicking the window moves focus to it, so a focused edit loses focus, and the height edit's
// focus-out hook runs.
void SettingsCommander::onmouseClickSetEventOccured()
{
    m_window->setFocus();
}

void SettingsCommander::onmouseMoveSetEventOccured()
{
}

// This runs when exec shows the window, after LoadControls. It sets the count from the current
// level, while m_loadedChannelLevel keeps the level that LoadControls recorded.
void SettingsCommander::onshowWinEventOccured()
{
    if (settings::HarvolySettings *store = GetSettings())
        m_loadedChannelCount = store->GetGeneralLevel()->Audio_num_channels();
}

void SettingsCommander::onhideWinEventOccured()
{
}

// Left empty here: the window keeps its link text empty and the link's
// opening comes with the other preference actions.
void SettingsCommander::onwebviewPressedOccured()
{
}

void SettingsCommander::onactivateWinEventOccured()
{
}

void SettingsCommander::ondeactivateWinEventOccured()
{
}

// The page tabs.

namespace {

// All tab buttons share this helper: it logs the line and switches the page, without touching the
// store.
void ShowTab(SettingsWindow *window, const char *line, SettingsWindow::ControlPage page)
{
    DebugLog(line);
    window->switchToPage(page);
}

} // namespace

// Each tab button names its own log line and page.
void SettingsCommander::onbtnTabGeneralClicked(bool) { ShowTab(m_window, "TAB GENERAL", SettingsWindow::PAGE_GENERAL); }
void SettingsCommander::onbtnTabVideoClicked(bool) { ShowTab(m_window, "TAB VIDEO", SettingsWindow::PAGE_VIDEO); }
void SettingsCommander::onbtnTabAudioClicked(bool) { ShowTab(m_window, "TAB AUDIO", SettingsWindow::PAGE_AUDIO); }
void SettingsCommander::onbtnTabDesktopClicked(bool) { ShowTab(m_window, "TAB DESKTOP", SettingsWindow::PAGE_DESKTOP); }
void SettingsCommander::onbtnTabHotkeysClicked(bool) { ShowTab(m_window, "TAB HOTKEYS", SettingsWindow::PAGE_HOTKEYS); }

// The hot-key edits: the keys themselves are read by the save.

void SettingsCommander::oneditBroadcastStartChanged() { DebugLog("BROADCAST START"); }
void SettingsCommander::oneditBroadcastStopChanged() { DebugLog("BROADCAST STOP"); }
void SettingsCommander::oneditZoomInChanged() { DebugLog("ZOOM IN"); }
void SettingsCommander::oneditZoomOutChanged() { DebugLog("ZOOM OUT"); }
void SettingsCommander::oneditCameraChanged() { DebugLog("CAMERA"); }
void SettingsCommander::onedit3DMixChanged() { DebugLog("3D"); }
void SettingsCommander::onedit2DMixChanged() { DebugLog("2D"); }
void SettingsCommander::oneditCaptureChanged() { DebugLog("CAPTURE"); }
void SettingsCommander::oneditMinimizeChanged() { DebugLog("MINIMIZE"); }
void SettingsCommander::oneditGreenBracketsChanged() { DebugLog("GreenBrackets"); }
