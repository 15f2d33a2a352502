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

SettingsCommander::~SettingsCommander()
{
    delete m_window;
    m_window = nullptr;
}

void SettingsCommander::initialize()
{
    ShowInitializingProgressCmd progress(GlobalCommander::tr("Initialize Settings Window"));
    getGlobalCommander()->execCommand(&progress);
    DebugLog("SettingsCommander:: Initialize");
    m_window = new SettingsWindow(nullptr);
    m_window->hide();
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

void SettingsCommander::onShowSettingsCmd(Command *cmd)
{
    if (!m_window || m_dialogRunning)
        return;
    QWidget *parent = static_cast<ShowSettingsCmd *>(cmd)->m_parent;
    m_window->setParent(parent, CustomDialog::WndFlags());
    m_window->setWindowModality(Qt::WindowModal);
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(m_window, parent);
    LoadControls();
    if (m_window->m_currentPage == SettingsWindow::PAGE_NONE) {
        m_window->switchToPage(SettingsWindow::PAGE_GENERAL);
        m_window->m_btnTabGeneral->click();
    }
    m_dialogRunning = true;
    m_window->exec();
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

void SettingsCommander::onDeviceStateEventCmd(Command *)
{
}

void SettingsCommander::onbtnCancelClicked(bool)
{
    if (m_loadedChannelCount != -1 && m_loadedChannelLevel >= 0) {
        if (settings::HarvolySettings *store = GetSettings())
            store->GetGeneralLevel(settings::SettingsLevelType(m_loadedChannelLevel))
                ->Audio_num_channels(m_loadedChannelCount);
    }
    HideAudioMixerCmd hide(false);
    getGlobalCommander()->execCommand(&hide);
    if (m_window)
        m_window->done(2);
}

void SettingsCommander::onbtnCloseClicked(bool)
{
    onbtnCancelClicked();
}

bool SettingsCommander::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || !m_dialogRunning)
        return false;
    if (event->type() == QEvent::Close) {
        onbtnCancelClicked();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            onbtnCancelClicked();
            return true;
        }
    }
    return false;
}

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

void SettingsCommander::CreateConnection()
{
    SettingsWindow *w = m_window;
    using S = SettingsCommander;
    connect(w->m_btnClose, &QAbstractButton::clicked, this, &S::onbtnCloseClicked);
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
    for (int i = 0; i < SettingsWindow::kHotKeyRows; ++i)
        connect(w->m_editHotKey[i], &QLineEdit::editingFinished, this, hotKeySlots[i], Qt::DirectConnection);
}

void SettingsCommander::LoadControls()
{
    settings::HarvolySettings *store = GetSettings();
    if (!m_window || !store)
        return;
    SettingsWindow *w = m_window;
    const settings::SettingsLevelType level = store->GetCurrentSettingsLevel();
    auto general = store->GetGeneralLevel(level);
    auto global = store->GetGlobal();

    m_multiQuality = settings::HarvolySettings::IsMultiQualityLevel(level);

    w->m_checkLockRatio->setChecked(global->Get(settings::gkey::keep_ratio));
    w->m_checkLockRatio->setEnabled(!m_multiQuality);
    w->m_btnCopySource->setEnabled(w->m_comboVideoSource->isEnabled() && CopySourceAllowed());

    const int width = general->Widget_width();
    const int height = general->Widget_height();
    for (Edit *edit : {w->m_editOutputX, w->m_editOutputY}) {
        edit->setEnabled(!m_multiQuality);
        if (m_multiQuality)
            edit->setText(QStringLiteral("--"));
    }
    if (!m_multiQuality) {
        w->m_editOutputX->setText(QString::number(width));
        w->m_editOutputY->setText(QString::number(height));
    }

    w->m_comboAspectRatio->clear();
    for (const AspectRatio &entry : g_aspect_ratios)
        w->m_comboAspectRatio->addItem(entry.text);
    setCustomAspectRatioText(g_aspect_ratios[2].ratio);
    setAspectRatio(width, height);
    w->m_comboAspectRatio->setEnabled(true);

    const int storedRate = int(general->GetItemValue("audio_samples_per_seconds").ToInt(0));
    QComboBox *rates = w->m_comboAudioSamplingRate;
    rates->clear();
    if (m_multiQuality)
        rates->addItem(GlobalCommander::tr("Auto"), 0);
    for (int rate : {22050, 44100, 48000})
        rates->addItem(QString::number(rate), rate);
    SetAudioSampleRateComboIndex(storedRate);

    const int channels = general->Audio_num_channels();
    QComboBox *channelsCombo = w->m_comboAudioChannels;
    channelsCombo->clear();
    channelsCombo->addItem(m_stereoLabel);
    channelsCombo->addItem(m_monoLabel);
    channelsCombo->setCurrentIndex(channels == 2 ? 0 : 1);
    m_loadedChannelCount = channels;
    m_loadedChannelLevel = level;
    // A stored rate or count the combos do not offer would leave the bitrate
    // list empty and let a later save store 0: build it for what they show.
    LoadAudioBitrate(m_multiQuality ? storedRate : rates->currentData().toInt(), ChosenChannels());
    w->m_comboAudioTargetBitrate->setEnabled(!m_multiQuality);
    channelsCombo->setEnabled(true);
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

void SettingsCommander::onmouseClickSetEventOccured()
{
    m_window->setFocus();
}

void SettingsCommander::onmouseMoveSetEventOccured()
{
}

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

void ShowTab(SettingsWindow *window, const char *line, SettingsWindow::ControlPage page)
{
    DebugLog(line);
    window->switchToPage(page);
}

} // namespace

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
