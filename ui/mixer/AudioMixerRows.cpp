// The row side of the mixer window: the row list and its lookups, the
// devices shown in each row's combo, the user's choices turned into the
// audio grabber's commands, deletion, and what the window shows of auto-mix.

#include "ui/mixer/AudioMixerWindow.h"

#include "Control/DebugLog.h"
#include "core/GlobalCommander.h"
#include "toolkit/CheckBox.h"
#include "toolkit/MessageWindow.h"
#include "toolkit/Slider.h"
#include "ui/mixer/AudioMixerLine.h"
#include "ui/mixer/MixerSkin.h"

#include <QComboBox>
#include <QScrollArea>
#include <QTextDocument>

#include <algorithm>

namespace {

constexpr int kRowHeight = 65;
// The mixer's channels 0 to 31: one row each at most.
constexpr int kMaxRows = 32;
// The desktop-audio redirector's device type.
constexpr int kDesktopAudioType = 103;
// Camera only, the picture mode in which auto-mix keeps the desktop audio out.
constexpr int kCameraMode = 1;

// Runs the command and returns; callers such as InitAudioDevices read results back from the
// command object afterwards.
void Execute(Command &cmd)
{
    getGlobalCommander()->execCommand(&cmd);
}

// Only the user's slider move and a fresh device pick pass save true; restores, mute clicks,
// auto-mix and restarts pass false. A fresh pick is also the only caller passing applyMute false.
void SendVolume(int sourceId, double volume, bool mute, bool applyMute, bool save)
{
    SetVolAudioDeviceCmd cmd;
    cmd.m_sourceId = sourceId;
    cmd.m_volume = volume;
    cmd.m_mute = mute;
    cmd.m_applyMute = applyMute;
    cmd.m_save = save;
    Execute(cmd);
}

void SendMono(int sourceId, bool mono)
{
    SetMonoAudioDeviceCmd cmd(sourceId, mono);
    Execute(cmd);
}

// Null records in m_current are skipped and the first record with the id wins.
const AudioCurDevice *ConfiguredById(const GetAllAudioDevicesCmd &all, const std::string &id)
{
    for (const AudioCurDevice *c : all.m_current)
        if (c && c->deviceId == id)
            return c;
    return nullptr;
}

const AudioDevice *KnownById(const std::vector<AudioDevice> &devices, const std::string &id)
{
    for (const AudioDevice &d : devices)
        if (d.id == id)
            return &d;
    return nullptr;
}

// Device names come from the system: shown as written, never as markup
// (a tip that looks like markup is rendered as such, so it is escaped).
QString PlainTip(const std::string &name)
{
    const QString text = QString::fromStdString(name);
    // Text Qt would show as plain goes out unchanged. Otherwise the name is escaped and wrapped in
    // a paragraph, which keeps the tip rich text but displays the name literally: a name written
    // as <b>Mic</b> shows its angle brackets, and white-space:pre keeps its spacing.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

AudioMixerLine *AudioMixerWindow::lineAt(int index)
{
    // Negative and past-the-end indexes, such as -1, give null.
    if (index < 0 || index >= int(m_audioLines.size()))
        return nullptr;
    return m_audioLines[size_t(index)];
}

void AudioMixerWindow::ShowWarning(const QString &text)
{
    MessageWindow::MessageShow(tr("Warning"), text, MessageBtn(MWT_OK), this, MIT_WARNING, false, QString());
}

void AudioMixerWindow::FitListToRows()
{
    const int rows = int(m_audioLines.size());
    m_scrollContents->setBackgroundImage(QStringLiteral(":/res/transp/AudioMixWnd/scroll_area.png"), rows);
    // Three rows or fewer never show a scrollbar; four or more always do.
    m_scrollArea->setVerticalScrollBarPolicy(rows <= 3 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
}

// onlyList only refreshes m_devices and m_desktopAudioId; otherwise one row is built for each
// configured input whose device is still known.
void AudioMixerWindow::InitAudioDevices(bool onlyList)
{
    std::vector<AudioCurDevice> configured;
    {
        MutexLocker hold(m_lock);
        GetAllAudioDevicesCmd all;
        Execute(all);
        m_devices = all.m_devices;
        for (const AudioDevice &d : m_devices) {
            // The first device of the redirector's type wins; with none, m_desktopAudioId keeps
            // its earlier value.
            if (d.type == kDesktopAudioType) {
                m_desktopAudioId = d.id;
                break;
            }
        }
        // Copies: the grabber's records move when an input is created or deleted.
        for (const AudioCurDevice *c : all.m_current)
            if (c)
                configured.push_back(*c);
    }
    if (onlyList)
        return;
    // The rows are built after m_lock is released; CreateAudioLine takes the lock itself.
    for (const AudioCurDevice &c : configured) {
        const AudioDevice *known = GetAudioDeviceById(c.deviceId);
        if (!known)
            continue;
        const int type = known->type;
        CreateAudioLine(getLastYPos(), int(m_audioLines.size()));
        const int last = int(m_audioLines.size()) - 1;
        SetAudioDevice(last, c.deviceId, true);
        AudioMixerLine *row = m_audioLines.back();
        // Replaces the free id CreateAudioLine chose with the grabber's own source id.
        row->setSourceId(c.sourceId);
        row->setVolume(VolumeToPos(c.volume), c.mute);
        row->setMono(c.mono);
        row->m_deviceType = type;
        SendVolume(c.sourceId, c.volume, c.mute, true, false);
        SendMono(c.sourceId, c.mono);
        // Passes true for a disabled input, as onbtnNewSourcePressed does for a row not yet open.
        UpdateUvmetr(c.sourceId, !c.enabled);
    }
}

// getFreeSourceId runs before the push, so it scans only the existing rows; the row must be in
// m_audioLines before UpdateAudioDevices, whose lineAt(index) would otherwise find nothing.
// Callers pass the current row count as index.
int AudioMixerWindow::CreateAudioLine(int y, int index)
{
    MutexLocker hold(m_lock);
    auto *row = new AudioMixerLine(m_scrollContents, this, y, index);
    const int sourceId = getFreeSourceId();
    row->setSourceId(sourceId);
    m_audioLines.push_back(row);
    UpdateAudioDevices(index);
    FitListToRows();
    // Below the master controls.
    m_scrollContents->lower();
    m_scrollArea->lower();
    return sourceId;
}

void AudioMixerWindow::AddDeviceLine(AudioCurDevice *device)
{
    if (!device)
        return;
    DebugLog("AudioMixerWindow:: AddDeviceLine device_id=%s, source_id=%d, volume=%.2f", device->deviceId,
             device->sourceId, device->volume);
    CreateAudioLine(getLastYPos(), int(m_audioLines.size()));
    {
        MutexLocker hold(m_lock);
        if (!m_audioLines.empty()) {
            const int last = int(m_audioLines.size()) - 1;
            SetAudioDevice(last, device->deviceId, true);
            m_audioLines.back()->setSourceId(device->sourceId);
            m_audioLines.back()->setVolume(VolumeToPos(device->volume), device->mute);
        }
    }
    SendVolume(device->sourceId, device->volume, device->mute, true, false);
    UpdateUvmetr(device->sourceId, !device->enabled);
}

void AudioMixerWindow::UpdateAudioDevices(int index)
{
    AudioMixerLine *row = lineAt(index);
    if (!row || !row->m_comboSource)
        return;
    // m_sourceBeingSet lets the row's combo handler tell this fill from a user's pick.
    row->m_sourceBeingSet = true;
    QComboBox *combo = row->m_comboSource;
    combo->clear();
    for (size_t k = 0; k < m_devices.size(); ++k)
        combo->addItem(QStringLiteral("%1. %2").arg(k + 1).arg(QString::fromStdString(m_devices[k].name)),
                       QString::fromStdString(m_devices[k].id));
    // No item is chosen after a refill, so GetAudioDeviceId returns an empty id until
    // SetAudioDevice selects one.
    combo->setCurrentIndex(-1);
    combo->setToolTip(tr("Select audio sources"));
    row->m_sourceBeingSet = false;
}

void AudioMixerWindow::UpdateAudioDevices(int index, std::string deviceId)
{
    AudioMixerLine *row = lineAt(index);
    if (!row || !row->m_comboSource)
        return;
    UpdateAudioDevices(index);
    SetAudioDevice(index, deviceId, true);
}

// select false keeps the combo's current item and only refreshes tooltip and placeholder, as after
// a user's pick. An id missing from m_devices, an empty one included, counts as no device.
void AudioMixerWindow::SetAudioDevice(int index, std::string deviceId, bool select)
{
    AudioMixerLine *row = lineAt(index);
    if (!row || !row->m_comboSource)
        return;
    QComboBox *combo = row->m_comboSource;
    row->m_sourceBeingSet = true;
    if (const AudioDevice *known = GetAudioDeviceById(deviceId)) {
        if (select)
            combo->setCurrentIndex(combo->findData(QString::fromStdString(deviceId)));
        combo->setToolTip(PlainTip(known->name));
    } else {
        // A combo that cannot be edited shows "None" as its placeholder,
        // which appears while no item is chosen.
        if (select)
            combo->setCurrentIndex(-1);
        combo->setPlaceholderText(tr("None"));
        combo->setToolTip(tr("Select audio sources"));
    }
    row->m_sourceBeingSet = false;
}

std::string AudioMixerWindow::GetAudioDeviceId(int index)
{
    AudioMixerLine *row = lineAt(index);
    if (!row)
        return {};
    // A row without a combo yields the text error rather than an empty id, so it is not counted as
    // unselected.
    if (!row->m_comboSource)
        return "error";
    if (row->m_comboSource->currentIndex() < 0)
        return {};
    return row->m_comboSource->currentData().toString().toStdString();
}

// The pointer aims into m_devices and is good only until InitAudioDevices next assigns that
// vector.
AudioDevice *AudioMixerWindow::GetAudioDeviceById(const std::string &deviceId)
{
    for (AudioDevice &d : m_devices)
        if (d.id == deviceId)
            return &d;
    return nullptr;
}

int AudioMixerWindow::getSourceId(int index)
{
    AudioMixerLine *row = lineAt(index);
    return row ? row->sourceId() : -1;
}

int AudioMixerWindow::getFreeSourceId()
{
    const int rows = int(m_audioLines.size());
    // Gives the lowest id no row uses: with rows holding 0 and 2 it returns 1, with 0 and 1 it
    // returns 2.
    for (int id = 0; id <= rows; ++id) {
        if (std::none_of(m_audioLines.begin(), m_audioLines.end(),
                         [id](const AudioMixerLine *row) { return row->sourceId() == id; }))
            return id;
    }
    return rows; // not reached: rows + 1 candidates, rows ids taken
}

AudioMixerLine *AudioMixerWindow::getAudioLineBySourceId(int sourceId)
{
    for (AudioMixerLine *row : m_audioLines)
        if (row->sourceId() == sourceId)
            return row;
    return nullptr;
}

int AudioMixerWindow::getSourceIdByDeviceId(const std::string &deviceId)
{
    AudioMixerLine *row = getAudioLineByDeviceId(deviceId);
    return row ? row->sourceId() : -1;
}

AudioMixerLine *AudioMixerWindow::getAudioLineByDeviceId(const std::string &deviceId)
{
    // An empty deviceId matches the first row with nothing selected, since GetAudioDeviceId
    // returns empty for it.
    for (int i = 0; i < int(m_audioLines.size()); ++i)
        if (GetAudioDeviceId(i) == deviceId)
            return m_audioLines[size_t(i)];
    return nullptr;
}

bool AudioMixerWindow::AudioDeviceIsSelected(const std::string &deviceId, int excludedIndex)
{
    for (int i = 0; i < int(m_audioLines.size()); ++i)
        if (i != excludedIndex && GetAudioDeviceId(i) == deviceId)
            return true;
    return false;
}

int AudioMixerWindow::getCountActiveDevices(int excludedIndex)
{
    int count = 0;
    // A row counts when GetAudioDeviceId is not empty; DeleteButtonDelayDelete uses this to keep
    // at least one other such row.
    for (int i = 0; i < int(m_audioLines.size()); ++i)
        if (i != excludedIndex && !GetAudioDeviceId(i).empty())
            ++count;
    return count;
}

void AudioMixerWindow::ReindexAudioLine()
{
    for (int i = 0; i < int(m_audioLines.size()); ++i)
        m_audioLines[size_t(i)]->setIndex(kRowHeight * i, i);
}

void AudioMixerWindow::DeleteAudioLine(int index)
{
    if (AudioMixerLine *row = lineAt(index)) {
        // The row leaves the list before it is deleted, and its destructor removes its controls
        // from the list contents.
        m_audioLines.erase(m_audioLines.begin() + index);
        delete row;
        ReindexAudioLine();
    }
    FitListToRows();
}

// An empty deviceId deletes the first row with nothing selected; with no match the list is only
// reindexed and refitted.
void AudioMixerWindow::DeleteAudioLine(const std::string &deviceId)
{
    for (int i = 0; i < int(m_audioLines.size()); ++i) {
        if (GetAudioDeviceId(i) == deviceId) {
            DeleteAudioLine(i);
            return;
        }
    }
    ReindexAudioLine();
    FitListToRows();
}

void AudioMixerWindow::AudioLinesClear()
{
    // Only deletes the rows: no command reaches the grabber and the list is not refitted.
    MutexLocker hold(m_lock);
    for (AudioMixerLine *&line : m_audioLines)
        mixer_skin::DeleteAndClear(line);
    m_audioLines.clear();
}

void AudioMixerWindow::RestartAudioDevice()
{
    MutexLocker hold(m_lock);
    DebugLog("AudioMixerWindow::RestartAudioDevice Enter");
    // Prefers the desktop-audio device when any row shows it, else row 0's device.
    std::string id = GetAudioDeviceId(0);
    if (!m_desktopAudioId.empty() && AudioDeviceIsSelected(m_desktopAudioId, -1))
        id = m_desktopAudioId;
    int sourceId = getSourceIdByDeviceId(id);
    if (sourceId < 0)
        sourceId = getSourceId(0);
    // With no rows every lookup gives -1 and nothing is restarted.
    if (sourceId < 0) {
        DebugLog("AudioMixerWindow::RestartAudioDevice any audio devices not found!");
        return;
    }
    // The grabber's input is dropped and recreated under the same source id, then gets the row's
    // slider gain and mute back.
    if (AudioMixerLine *row = getAudioLineBySourceId(sourceId)) {
        const int position = row->m_sliderVolume->value();
        const bool mute = row->m_checkMute->isChecked();
        DeleteAudioDeviceCmd drop(sourceId, std::string(), false);
        Execute(drop);
        CreateAudioDeviceCmd create(true, sourceId, id, 1.0, false, false);
        Execute(create);
        SendVolume(sourceId, PosToVolume(position), mute, true, false);
    }
    DebugLog("AudioMixerWindow::RestartAudioDevice Leave");
}

void AudioMixerWindow::onbtnNewSourcePressed()
{
    // At kMaxRows rows a press does nothing, not even stop auto-mix.
    if (int(m_audioLines.size()) >= kMaxRows)
        return;
    InterruptAutoMix();
    const int sourceId = CreateAudioLine(getLastYPos(), int(m_audioLines.size()));
    // Inactive until the grabber reports its input open.
    UpdateUvmetr(sourceId, true);
}

void AudioMixerWindow::oncomboSourceItemSelected(int index)
{
    if (!lineAt(index))
        return;
    DebugLog("AudioMixerWindow::oncomboSourceItemSelected Enter");
    int sourceId = -1;
    {
        MutexLocker hold(m_lock);
        const std::string id = GetAudioDeviceId(index);
        sourceId = getSourceId(index);
        // Picking the device the row already shows is no duplicate, since the row's own index is
        // excluded, and so recreates its input.
        if (AudioDeviceIsSelected(id, index)) {
            // The other row keeps the device and this row keeps its own:
            // one wrong pick must not drop a configured input.
            GetAllAudioDevicesCmd all;
            Execute(all);
            std::string own;
            // own takes the device the grabber holds under the row's source id; with none it stays
            // empty and the selection is cleared.
            for (const AudioCurDevice *c : all.m_current)
                if (c && c->sourceId == sourceId)
                    own = c->deviceId;
            SetAudioDevice(index, own, true);
            ShowWarning(tr("This audio device already exists!"));
            DebugLog("AudioMixerWindow::oncomboSourceItemSelected Leave");
            return;
        }
        // select false: the user's pick stays as chosen and only the tooltip changes.
        SetAudioDevice(index, id, false);
        DeleteAudioDeviceCmd drop(sourceId, std::string(), true);
        Execute(drop);
        CreateAudioDeviceCmd create(true, sourceId, id, 1.0, false, false);
        Execute(create);
        // A fresh pick restarts at gain 1.0 unmuted, with mono off in both the grabber and the
        // row's box.
        SendVolume(sourceId, 1.0, false, false, true);
        getGlobalCommander()->execCommandInQtThread(new AudioMixerSetVolumeCmd(1.0, sourceId, false));
        SendMono(sourceId, false);
        if (AudioMixerLine *row = lineAt(index))
            row->setMono(false);
    }
    UpdateUvmetr(sourceId, 1, -99, -99, -99, -99, false, false, false);
    m_scrollContents->repaint();
    DebugLog("AudioMixerWindow::oncomboSourceItemSelected Leave");
}

void AudioMixerWindow::onsliderVolumeChange(int index, int position)
{
    AudioMixerLine *row = lineAt(index);
    if (!row)
        return;
    bool mute = row->m_checkMute->isChecked();
    // The mute shown on a desktop-audio row under auto-mix is the grabber's rule, not the user's.
    if (row->m_deviceType == kDesktopAudioType && m_checkAutoMix->isChecked())
        mute = false;
    // The slider's gain is saved; the mute passed is the box's, or false as above.
    SendVolume(row->sourceId(), PosToVolume(position), mute, true, true);
}

void AudioMixerWindow::oncheckMuteChange(int index, bool mute)
{
    AudioMixerLine *row = lineAt(index);
    if (!row)
        return;
    SendVolume(row->sourceId(), PosToVolume(row->m_sliderVolume->value()), mute, true, false);
}

void AudioMixerWindow::oncheckMonoChange(int index, bool mono)
{
    if (AudioMixerLine *row = lineAt(index))
        SendMono(row->sourceId(), mono);
}

void AudioMixerWindow::onbtnDeletePressed(int index)
{
    MutexLocker hold(m_deleteLock);
    // Presses coalesce: a later press before the queued call runs replaces the index, so presses
    // on rows 2 then 0 delete only row 0.
    m_deleteIndex = index;
    if (m_deleteQueued)
        return;
    m_deleteQueued = true;
    // Not inside the press: the row whose button this is may go.
    QMetaObject::invokeMethod(this, &AudioMixerWindow::RunPendingDelete, Qt::QueuedConnection);
}

void AudioMixerWindow::RunPendingDelete()
{
    int pending = -1;
    {
        MutexLocker hold(m_deleteLock);
        // Takes the pending index and leaves -1 behind, so a call with nothing pending deletes
        // nothing.
        std::swap(pending, m_deleteIndex);
        m_deleteQueued = false;
    }
    if (pending >= 0)
        DeleteButtonDelayDelete(pending);
}

void AudioMixerWindow::DeleteButtonDelayDelete(int index)
{
    int rows = 0;
    {
        MutexLocker hold(m_lock);
        rows = int(m_audioLines.size());
    }
    if (!lineAt(index))
        return;
    // Refused when this is the last row or no other row has a device selected; with two rows and
    // the other one empty, nothing is deleted.
    if (rows <= 1 || getCountActiveDevices(index) == 0) {
        ShowWarning(tr("You cannot delete all audio sources. If you want no audio, you can use the master volume "
                       "to mute it."));
        return;
    }
    MutexLocker hold(m_lock);
    DeleteAudioDeviceCmd drop(getSourceId(index), std::string(), true);
    Execute(drop);
    DeleteAudioLine(index);
}

void AudioMixerWindow::oncheckAutoMixPressed()
{
    const bool on = m_checkAutoMix->isChecked();
    // Turning auto-mix on first unmutes each row whose device is both known and configured: its
    // box is cleared through setVolume, keeping the slider, and the grabber gets the configured
    // gain unmuted and unsaved.
    if (on) {
        MutexLocker hold(m_lock);
        GetAllAudioDevicesCmd all;
        Execute(all);
        for (int i = 0; i < int(m_audioLines.size()); ++i) {
            const std::string id = GetAudioDeviceId(i);
            if (!KnownById(all.m_devices, id))
                continue;
            const AudioCurDevice *configured = ConfiguredById(all, id);
            if (!configured)
                continue;
            const int sourceId = configured->sourceId;
            const double volume = configured->volume;
            AudioMixerLine *row = m_audioLines[size_t(i)];
            row->setVolume(row->m_sliderVolume->value(), false);
            SendVolume(sourceId, volume, false, true, false);
        }
    }
    // Sent for both on and off, then the desktop-audio rows' boxes are resynced.
    AudioMixSetCmd mix(on, false);
    Execute(mix);
    setMuteToEffectMode();
}

void AudioMixerWindow::setMuteToEffectMode()
{
    MutexLocker hold(m_lock);
    GetAllAudioDevicesCmd all;
    Execute(all);
    // Under camera-only mode with auto-mix on, each desktop-audio row shows muted; otherwise it
    // shows the grabber's configured mute. Only the boxes change here; no command is sent.
    const bool keepOut = m_broadcastingMode == kCameraMode && m_checkAutoMix->isChecked();
    for (int i = 0; i < int(m_audioLines.size()); ++i) {
        const std::string id = GetAudioDeviceId(i);
        const AudioDevice *known = KnownById(all.m_devices, id);
        if (!known || known->type != kDesktopAudioType)
            continue;
        const AudioCurDevice *configured = ConfiguredById(all, id);
        if (!configured)
            continue;
        // Both flags: the row neither reports this nor counts it as the
        // user's change, which would switch auto-mix off.
        AudioMixerLine *row = m_audioLines[size_t(i)];
        row->m_updating = true;
        row->m_inMuteChange = true;
        row->m_checkMute->setChecked(keepOut ? true : configured->mute);
        row->m_inMuteChange = false;
        row->m_updating = false;
    }
}

void AudioMixerWindow::InterruptAutoMix()
{
    if (!m_checkAutoMix->isChecked())
        return;
    m_checkAutoMix->setChecked(false); // its hook tells the grabber
    setMuteToEffectMode();
}
