// The set-up page's three choices (event, quality, video source) and the
// buttons beside them. Every choice goes into the settings store at once,
// where going live and the pipeline read it. Main thread only.

#include "ui/main/MainDialogCommander.h"

#include "Control/DebugLog.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/DeviceCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/VideoCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "core/SettingsQueries.h"
#include "settings/SettingsObject.h"
#include "toolkit/Button.h"
#include "toolkit/ComboBox.h"
#include "toolkit/StyledComboBox.h"
#include "tools/DesktopServices.h"
#include "tools/HotKeyControllerMac.h"
#include "tools/TranslateConst.h"
#include "ui/main/MainWindow.h"
#include "web/APIModule.h"
#include "web/WebChannel.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QTextDocument>

#include <algorithm>

namespace {

// Item data that marks the preview-only row in the event combo. Channel rows carry their numeric
// id as a qulonglong, so comparing the item data as a string against this tells the two kinds
// apart.
const char kPreviewId[] = "preview_id";
// Device id kept in m_selectedDeviceId and in the capture_device setting while the No Camera row
// is chosen. UpdateVideoSourceCombo compares against it to keep that choice across rebuilds.
const char kNoCamera[] = "none";
// Appended to the ContentServer setting to form the address that oncomboVideoSourceUrlOccured
// opens.
const char kCertifiedDocument[] = "/quillon/Wrenmark-Certified-Devices.pdf";
// Id passed to unregisterHotKey while the device dialog is open; LoadHotkey runs once the dialog
// returns.
const unsigned int kGoLiveHotKey = 1;

// The temporary command lives only until this call returns, so a handler may read its fields only
// during execCommand.
void Send(Command &&cmd)
{
    getGlobalCommander()->execCommand(&cmd);
}

// Does nothing when there is no settings store, so callers need no check of their own.
void SaveSettings()
{
    if (settings::HarvolySettings *store = GetSettings())
        store->Save();
}

// Qt shows tool-tip text that looks like markup as rich text; a device name
// must show as it is.
QString PlainToolTip(const QString &text)
{
    // A name with tag-like text is escaped into a non-wrapping paragraph; plain names pass through
    // unchanged.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

// Certified devices first, then names without regard to case, a name that
// begins another before it. A strict weak ordering: names equal but for
// case compare equal and keep the capture manager's order (stable sort).
bool DeviceBefore(const CaptureDeviceInfo &a, const CaptureDeviceInfo &b)
{
    // When the certified flags differ, the flag alone decides the order. Names are compared only
    // within the certified group or within the uncertified group.
    if (a.m_certified != b.m_certified)
        return a.m_certified;
    return QString::fromStdString(a.m_name).compare(QString::fromStdString(b.m_name), Qt::CaseInsensitive) < 0;
}

// The kbit/s a level sends: audio plus video of the level, or of each member
// of a multi-quality level.
int LevelBitrate(settings::HarvolySettings &store, settings::SettingsLevelType type)
{
    // Starts with the level itself. A multi-quality level is replaced by its members, so only the
    // members' own values are summed. Example: two members with audio 128 and video 2000 and 1000
    // give 128+2000+128+1000 = 3256.
    std::vector<settings::SettingsLevelType> members{type};
    if (settings::HarvolySettings::IsMultiQualityLevel(type))
        members = store.GetMultiQualityProfiles(type);
    int kbps = 0;
    for (settings::SettingsLevelType member : members) {
        kbps += store.GetGeneralLevel(member)->Audio_bitrate();
        std::string video;
        // The video bitrate is stored as text. A missing item adds nothing, and text that is not a
        // number adds 0 through toInt.
        if (store.GetH264Level(member)->GetItemContent(video, "video_bitrate"))
            kbps += QString::fromStdString(video).toInt();
    }
    return kbps;
}

// The current level's video settings as the encoder takes them.
struct VideoSettings
{
    // Filled by ReadVideoSettings and passed field by field to TryToApplyVideoSettingsCmd and
    // ApplyVideoSettingsCmd.
    int width, height;
    double fps;
    bool vbr;
    int bitrate, qualityOrCpu, keyFrames;
    bool highProfile, fastRc;
};

// Reads the current level, so it must run after SetCurrentSettingsLevel. highProfileItem chooses
// between the stored "high_profile" item and the level's HighProfile() accessor. Missing items
// read as 0 or false.
VideoSettings ReadVideoSettings(settings::HarvolySettings &store, bool highProfileItem)
{
    auto general = store.GetGeneralLevel();
    auto h264 = store.GetH264Level();
    VideoSettings v{};
    v.fastRc = h264->GetItemValue<bool>("fast_rc", false);
    v.highProfile = highProfileItem ? h264->GetItemValue<bool>("high_profile", false) : h264->HighProfile();
    v.keyFrames = general->GetItemValue<int>("keyFramesEvery", 0);
    v.qualityOrCpu = general->GetItemValue<int>("quality_or_cpu", 0);
    v.bitrate = h264->Video_bitrate();
    v.vbr = h264->GetItemValue<bool>("vbr", false);
    v.fps = general->Frames_per_second();
    v.height = general->Widget_height();
    v.width = general->Widget_width();
    return v;
}

} // namespace

// ---- Events ----

void MainDialogCommander::onChannelsInfoCmd(Command *cmd)
{
    settings::HarvolySettings *store = GetSettings();
    // Leaves the combo as it was when either the window or the store is missing.
    if (!m_mainWindow || !store)
        return;
    const std::vector<WebChannel> *channels = static_cast<ChannelsInfoCmd *>(cmd)->m_channels;
    QComboBox *combo = m_mainWindow->m_comboChannel;
    // The rows are rebuilt from scratch on each call.
    combo->clear();

    auto global = store->GetGlobal();
    // The row to reselect is either the stored channel id or, in preview-only mode, the preview
    // caption, so that the preview row can match too.
    QString toMatch = global->RtmpHarvolyChannel();
    if (global->Get(settings::gkey::rtmp_preview_only))
        toMatch = m_previewOnlyCaption;
    const bool offerPreview = global->Get(settings::gkey::show_preview_only_mode);

    if (channels && !channels->empty()) {
        int matched = -1;
        // matched takes combo->count() before each add, which is that row's future index. The
        // count already includes the preview row once it has been inserted.
        for (const WebChannel &channel : *channels) {
            const QString id = QString::number(channel.id);
            // Example: a channel with id 42 named "Show" and no short name shows as "Show [42]"; a
            // draft shows as "Show [draft]".
            const QString suffix = channel.draft ? QStringLiteral("draft")
                                   : channel.short_name.isEmpty() ? id
                                                                  : channel.short_name;
            if (id == toMatch)
                matched = combo->count();
            combo->addItem(channel.full_name + " [" + suffix + "]", QVariant::fromValue<qulonglong>(channel.id));
            // count is 1 only right after the first channel is added. The preview row therefore
            // always sits at row 1 and is added at most once.
            if (combo->count() == 1 && offerPreview) {
                combo->addItem(m_previewOnlyCaption, QString::fromLatin1(kPreviewId));
                if (m_previewOnlyCaption == toMatch)
                    matched = 1;
            }
        }
        // Without a match, row 0 is selected. Row 0 is always a channel here, and its id is stored
        // so that the setting agrees with what is shown.
        if (matched >= 0) {
            combo->setCurrentIndex(matched);
        } else {
            combo->setCurrentIndex(0);
            global->RtmpHarvolyChannel(QString::number(combo->itemData(0).toULongLong()));
            SaveSettings();
        }
    } else {
        // With no channels, the combo holds only the preview row (when it is offered) or nothing
        // at all. The stored channel is left untouched.
        if (offerPreview)
            combo->addItem(m_previewOnlyCaption, QString::fromLatin1(kPreviewId));
        combo->setCurrentIndex(0);
    }

    // The combo and the broadcast button are enabled only when at least one row exists.
    const bool any = combo->count() > 0;
    combo->setEnabled(any);
    m_mainWindow->m_btnBroadcast->setEnabled(any);
    m_mainWindow->m_btnTabChat->setEnabled(false);
}

void MainDialogCommander::oncomboChannelActivated(int row)
{
    DebugLog("Combo channels selected");
    settings::HarvolySettings *store = GetSettings();
    if (!m_mainWindow || !store)
        return;
    QComboBox *combo = m_mainWindow->m_comboChannel;
    auto global = store->GetGlobal();
    // When the preview row is chosen and other rows exist, row 0 is a channel. Its id is stored so
    // that a channel is still set alongside the preview-only flag.
    if (combo->itemData(row).toString() == QLatin1String(kPreviewId)) {
        if (combo->count() > 1)
            global->RtmpHarvolyChannel(QString::number(combo->itemData(0).toULongLong()));
        global->Set(settings::gkey::rtmp_preview_only, true);
    } else {
        // Stores the current row's channel id and turns preview-only mode off.
        global->RtmpHarvolyChannel(QString::number(combo->itemData(combo->currentIndex()).toULongLong()));
        global->Set(settings::gkey::rtmp_preview_only, false);
    }
    SaveSettings();
    // The game is sent the channel name only while the game button is checked.
    if (m_mainWindow->m_btnGame->isChecked())
        Send(SendChannelNameToGameCmd(1));
    m_mainWindow->updateTabView();
}

void MainDialogCommander::onbtnRefreshClicked(bool)
{
    std::vector<WebChannel> channels;
    QList<WebChannel> list;
    QString text;
    int error = 0, status = 0;
    // On failure the vector stays empty, and the event combo is rebuilt with only the preview row,
    // if that row is offered. The text, error and status values are not read here.
    if (APIModule::getInstance()->GetChannels(list, text, error, status)) {
        channels.assign(list.cbegin(), list.cend());
        qDebugChannels("*------parsed event list----*", channels);
    }
    // The command carries a pointer to the local vector, which stays valid only until this method
    // returns.
    Send(ChannelsInfoCmd(&channels));
}

// ---- Qualities ----

void MainDialogCommander::onUpdateQualityComboCmd(Command *)
{
    UpdateQualityCombo();
}

void MainDialogCommander::UpdateQualityCombo()
{
    settings::HarvolySettings *store = GetSettings();
    if (!m_mainWindow || !store)
        return;
    QComboBox *combo = m_mainWindow->m_comboQuality;
    combo->clear();
    // Row widths are measured in the popup list's font so that the popup fits its longest text.
    const QFontMetrics metrics(combo->view()->font());
    // The popup is never narrower than 120 plus the 16 of padding added below.
    int widest = 120;
    int current = 0;
    const settings::SettingsLevelType currentLevel = store->GetCurrentSettingsLevel();
    // Rows follow the order of LEVELS_NAMES.
    for (const settings::LevelNameEntry &level : settings::LEVELS_NAMES) {
        // The combinable levels are offered through their multi-quality
        // levels; gaming has its own button.
        if (level.type == settings::SETTINGS_LEVEL_GAME || level.isHidden)
            continue;
        // Example: a level whose bitrate sums to 3256 shows as its translated name followed by
        // "(3256Kbps)".
        const QString text = TranslateConst::translation(level.name) + " (" +
                             QString::number(LevelBitrate(*store, level.type)) + GlobalCommander::tr("Kbps") + ")";
        // If the current level is skipped or not listed, current stays 0 and the first row is
        // shown.
        if (level.type == currentLevel)
            current = combo->count();
        // The level type is stored as an int; oncomboQualityActivated and onbtnGameClicked read it
        // back with toInt.
        combo->addItem(text, int(level.type));
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    combo->setCurrentIndex(current);
    combo->view()->setFixedWidth(widest + 16);
}

void MainDialogCommander::oncomboQualityActivated(int row)
{
    DebugLog("Combo quality selected");
    settings::HarvolySettings *store = GetSettings();
    // A row without a level would read as level 0.
    if (!m_mainWindow || !store || !m_mainWindow->m_comboQuality->itemData(row).isValid())
        return;
    const auto level = static_cast<settings::SettingsLevelType>(m_mainWindow->m_comboQuality->itemData(row).toInt());
    // The level is saved before ReadVideoSettings runs, because that function reads whichever
    // level is current.
    store->SetCurrentSettingsLevel(level);
    SaveSettings();

    const VideoSettings asked = ReadVideoSettings(*store, false);
    // The request fields and the answer fields start equal. The handler may change the answers,
    // which are read right after execCommand returns.
    TryToApplyVideoSettingsCmd trial;
    trial.m_width = trial.m_answerWidth = asked.width;
    trial.m_height = trial.m_answerHeight = asked.height;
    trial.m_fps = trial.m_answerFps = asked.fps;
    trial.m_vbr = trial.m_answerVbr = asked.vbr;
    trial.m_bitrate = trial.m_answerBitrate = asked.bitrate;
    trial.m_qualityOrCpu = trial.m_answerQualityOrCpu = asked.qualityOrCpu;
    trial.m_keyFrameInterval = trial.m_answerKeyFrameInterval = asked.keyFrames;
    trial.m_highProfile = trial.m_answerHighProfile = asked.highProfile;
    trial.m_fastRateControl = trial.m_answerFastRateControl = asked.fastRc;
    trial.m_applied = false;
    getGlobalCommander()->execCommand(&trial);

    // Only the size of the answer is taken; it is the encoder's rounding,
    // not a user's change, so the level is not marked customised.
    auto general = store->GetGeneralLevel();
    general->SetItemContentNoCustomize("widget_width", std::to_string(trial.m_answerWidth));
    general->SetItemContentNoCustomize("widget_height", std::to_string(trial.m_answerHeight));

    // Read again so that the applied settings carry the encoder's size. This time the high profile
    // comes from the "high_profile" item.
    const VideoSettings v = ReadVideoSettings(*store, true);
    Send(ApplyVideoSettingsCmd(v.height, v.width, v.fps, v.vbr, v.bitrate, v.qualityOrCpu, v.keyFrames, v.highProfile,
                               false, false));
}

void MainDialogCommander::onbtnGameClicked(bool)
{
    settings::HarvolySettings *store = GetSettings();
    // While the custom level is active, the game button changes nothing.
    if (!m_mainWindow || !store || store->GetCurrentSettingsLevel() == settings::SETTINGS_LEVEL_CUSTOM)
        return;
    QComboBox *combo = m_mainWindow->m_comboQuality;
    // The first row holding the game level is selected and then goes through the same path as a
    // user's choice.
    for (int row = 0; row < combo->count(); ++row) {
        if (combo->itemData(row).toInt() == settings::SETTINGS_LEVEL_GAME) {
            combo->setCurrentIndex(row);
            oncomboQualityActivated(row);
            return;
        }
    }
}

// ---- Video sources ----

void MainDialogCommander::UpdateVideoSourceCombo()
{
    if (!m_mainWindow || !m_mainWindow->m_comboVideoSource)
        return;
    ComboBox *combo = m_mainWindow->m_comboVideoSource;
    // The list is rebuilt and sorted before the rows are added, so row i always shows
    // m_videoSources[i]. oncomboVideoSourceOccured relies on this.
    m_videoSources.clear();
    GetCaptureDeviceList(m_videoSources);
    std::stable_sort(m_videoSources.begin(), m_videoSources.end(), DeviceBefore);

    combo->clear();
    int selected = -1;
    bool certified = false, inputs = false;
    QString toolTip;
    for (size_t i = 0; i < m_videoSources.size(); ++i) {
        const CaptureDeviceInfo &device = m_videoSources[i];
        const QString name = QString::fromStdString(device.m_name);
        // Rows are numbered from 1, for example "1. Name".
        const QString text = QString::number(i + 1) + ". " + name;
        if (device.m_certified)
            combo->addItem(text, m_certifiedIcon, QString());
        else
            combo->addItem(text, QString());
        // If two devices share the selected id, the later row wins.
        if (device.m_id == m_selectedDeviceId) {
            selected = int(i);
            toolTip = name;
            certified = device.m_certified;
            inputs = device.m_configurable;
        }
    }
    // No Camera is always the last row, and its index equals the number of devices.
    combo->addItem(GlobalCommander::tr("No Camera"), QString());
    m_noCameraRow = int(m_videoSources.size());

    // An empty list, or a stored choice of no camera, selects the No Camera row.
    if (m_videoSources.empty() || m_selectedDeviceId == kNoCamera) {
        selected = m_noCameraRow;
        m_selectedDeviceId = kNoCamera;
        toolTip = GlobalCommander::tr("No Camera");
        certified = inputs = false;
    } else if (selected < 0) {
        const CaptureDeviceInfo &first = m_videoSources.front();
        selected = 0;
        toolTip = QString::fromStdString(first.m_name);
        m_selectedDeviceId = first.m_id;
        certified = first.m_certified;
        inputs = first.m_configurable;
    }

    combo->setCurrentRow(selected);
    combo->setToolTip(PlainToolTip(toolTip));
    UpdateVideoSourceComboButton(certified, inputs);
    // The list is now current, so any device change noted while live is cleared.
    m_deviceListChangedWhileLive = false;
    StoreSelectedDevice();
}

void MainDialogCommander::StoreSelectedDevice()
{
    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return;
    auto global = store->GetGlobal();
    const QString id = QString::fromStdString(m_selectedDeviceId);
    // An unchanged id writes nothing and sends no SelectedDeviceChangedCmd, so repeated rebuilds
    // stay quiet. Nothing is saved to disk here.
    if (global->Get(settings::gkey::capture_device) == id)
        return;
    global->Set(settings::gkey::capture_device, id);
    Send(SelectedDeviceChangedCmd());
}

void MainDialogCommander::oncomboVideoSourceOccured()
{
    DebugLog("Combo video source selected");
    if (!m_mainWindow)
        return;
    const int row = m_mainWindow->m_comboVideoSource->currentRow();
    // A row outside both cases, such as -1, leaves the id as it was. In that case the following
    // StoreSelectedDevice does nothing.
    if (row == m_noCameraRow) {
        m_selectedDeviceId = kNoCamera;
        UpdateVideoSourceComboButton(false, false);
    } else if (row >= 0 && size_t(row) < m_videoSources.size()) {
        const CaptureDeviceInfo &device = m_videoSources[size_t(row)];
        m_selectedDeviceId = device.m_id;
        UpdateVideoSourceComboButton(device.m_certified, device.m_configurable);
        HDCameraWarning();
    }
    StoreSelectedDevice();
}

void MainDialogCommander::UpdateVideoSourceComboButton(bool certified, bool inputs)
{
    if (!m_mainWindow || !m_mainWindow->m_comboVideoSource)
        return;
    ComboBox *combo = m_mainWindow->m_comboVideoSource;
    // Certified devices show the icon on the button; others get an empty icon.
    QIcon icon = certified ? m_certifiedIcon : QIcon();
    combo->m_button->setRightIcon(icon);
    // A device with configurable inputs gets the narrower width. The same width is set on the
    // geometry and on m_buttonWidth.
    const int width = inputs ? 214 : 329;
    combo->setGeometry(combo->x(), combo->y(), width, combo->height());
    combo->m_buttonWidth = width;
    combo->m_listView->update();
    combo->correctListViewImage();
}

void MainDialogCommander::oncomboVideoSourceUrlOccured()
{
    // The address is sent as UTF-8.
    const QString url = GlobalValue(settings::gkey::ContentServer) + QLatin1String(kCertifiedDocument);
    openUrl(url.toUtf8().constData());
}

void MainDialogCommander::onDeviceStateEventCmd(Command *cmd)
{
    // While live, device events only set the flag and leave the combo alone; the next rebuild
    // clears the flag. Events that arrive while preferences are open are dropped without setting
    // it.
    if (m_live) {
        m_deviceListChangedWhileLive = true;
        return;
    }
    if (m_preferencesOpen)
        return;
    const auto *event = static_cast<DeviceStateEventCmd *>(cmd);
    switch (event->m_state) {
    case DeviceStateEventCmd::STATE_CONNECTED:
        // The newly connected device is made the selection before the rebuild, so it is chosen
        // whenever it appears in the list.
        m_selectedDeviceId = event->m_device_id;
        UpdateVideoSourceCombo();
        break;
    case DeviceStateEventCmd::STATE_DISCONNECTED:
        // After a disconnect the rebuild keeps the selection if the device is still listed.
        // Otherwise it falls back to the first device or to No Camera.
        UpdateVideoSourceCombo();
        break;
    default:
        break;
    }
}

// ---- Buttons ----

void MainDialogCommander::onbtnInputSourcesClicked(bool)
{
    if (!m_mainWindow)
        return;
    // The hot key and the tray menu are disabled for as long as the device dialog's command runs,
    // and both are restored afterwards.
    if (m_hotKeyController)
        m_hotKeyController->unregisterHotKey(kGoLiveHotKey);
    m_mainWindow->enableTrayIconMenu(false, false);
    ShowDeviceConfigCmd config(m_mainWindow);
    getGlobalCommander()->execCommand(&config);
    // device_rate is set only when the dialog reports a change; nothing is saved to disk here.
    if (config.m_changed) {
        if (settings::HarvolySettings *store = GetSettings())
            store->GetGlobal()->Set(settings::gkey::device_rate, true);
    }
    m_mainWindow->enableTrayIconMenu(true, false);
    LoadHotkey();
}

void MainDialogCommander::onbtnCameraClicked(bool checked)
{
    DebugLog("Button camera pressed");
    if (settings::HarvolySettings *store = GetSettings())
        store->GetGlobal()->Set(settings::gkey::capture_webcam, checked);
}

void MainDialogCommander::onbtnScreenClicked(bool)
{
    DebugLog("Button screen pressed");
    // Game mode is switched off and the repaint timer started before capture_game is cleared and
    // saved.
    Send(DisableGameModeCmd());
    Send(StartRepaintTimerCmd());
    if (settings::HarvolySettings *store = GetSettings())
        store->GetGlobal()->Set(settings::gkey::capture_game, false);
    SaveSettings();
}
