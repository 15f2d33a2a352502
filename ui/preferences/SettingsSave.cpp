// SAVE: the checks of the typed values and the hot keys, every control
// written back into the store, an edited preset turned into the custom
// level, the video settings agreed with the encoder and the files saved.
// Nothing is written until every check has passed, so a refused SAVE
// leaves the store as the dialog found it.

#include "ui/preferences/SettingsCommander.h"

#include "Commanders/encoding/VideoSettingsValues.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/VideoCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "settings/FrameRateStandart.h"
#include "settings/SettingsObject.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Edit.h"
#include "toolkit/EditHotKey.h"
#include "toolkit/MessageWindow.h"
#include "toolkit/Slider.h"
#include "ui/preferences/SettingsWindow.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>

#include <string>
#include <vector>

namespace {

namespace gkey = settings::gkey;

// The rows of the HOTKEYS page in the order they are checked and saved;
// the page shows 3D mix above 2D mix.
constexpr int kSaveOrder[SettingsWindow::kHotKeyRows] = {0, 1, 2, 3, 4, 6, 5, 7, 8, 9};

int Number(const QLineEdit *edit)
{
    return edit->text().toInt(); // 0 when not a number
}

void PutBool(settings::GlobalSettings &global, const gkey::PlainKey<bool> &key, bool value)
{
    global.SetItemValue(key.name, settings::XmlValue(value));
}

QString RangeLine(const char *text, int low, int high)
{
    return GlobalCommander::tr(text).arg(low).arg(high) + QStringLiteral("\r\n");
}

} // namespace

void SettingsCommander::onbtnSaveClicked(bool)
{
    if (!SaveControls())
        return;
    UpdateQualityComboCmd update;
    getGlobalCommander()->execCommand(&update);
    m_window->done(0);
}

double SettingsCommander::FrameRateToCheck(bool *parsed) const
{
    // With "Device rate" on the field shows the device's rate, which the
    // user cannot edit and which is not what gets stored.
    if (m_window->m_checkDeviceRate->isChecked()) {
        *parsed = true;
        return m_editedFrameRate;
    }
    return m_window->m_comboVideoTargetFrameRate->lineEdit()->text().toDouble(parsed);
}

bool SettingsCommander::isSettingsCorrect(QString &message)
{
    message.clear();
    SettingsWindow *w = m_window;
    bool ok = false;
    const double rate = FrameRateToCheck(&ok);
    if (!ok || rate < kMinFrameRate || rate > kMaxFrameRate)
        message += RangeLine("Target frame rate should be in range %1-%2", int(kMinFrameRate), int(kMaxFrameRate));
    if (m_multiQuality)
        return message.isEmpty();

    const int bitrate = w->m_editVideoTargetBitrate->text().toInt(&ok);
    if (!ok || bitrate < kMinVideoBitrate || bitrate > kMaxVideoBitrate)
        message += RangeLine("Bitrate should be in range %1-%2", kMinVideoBitrate, kMaxVideoBitrate);

    const int interval = w->m_editKeyframeInterval->text().toInt(&ok);
    if (!ok || interval < kMinKeyFrameInterval || interval > kMaxKeyFrameInterval)
        message += RangeLine("Keyframe interval should be in range %1-%2", kMinKeyFrameInterval, kMaxKeyFrameInterval);

    bool widthOk = false;
    bool heightOk = false;
    const int width = w->m_editOutputX->text().toInt(&widthOk);
    const int height = w->m_editOutputY->text().toInt(&heightOk);
    if (!widthOk || !heightOk || width < kMinOutputSize || width > kMaxCheckedWidth || height < kMinOutputSize ||
        height > kMaxCheckedHeight)
        message += GlobalCommander::tr("Resolution should be in range %1x%2 - %3x%4")
                       .arg(kMinOutputSize)
                       .arg(kMinOutputSize)
                       .arg(kMaxCheckedWidth)
                       .arg(kMaxCheckedHeight) +
                   QStringLiteral("\r\n");
    return message.isEmpty();
}

bool SettingsCommander::isHKSettingsCorrect(QString &message)
{
    message.clear();
    // Every one of these keys is grabbed system-wide while it is in force: a
    // key without a modifier would stop doing its own work in every other
    // program (Escape would no longer cancel, a letter would not type).
    const Qt::KeyboardModifiers modifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier;
    for (int row : kSaveOrder) {
        const HotKeyData *key = m_window->m_editHotKey[row]->getHotKeyData();
        if (key->getKeyCode() != -1 && !(key->getKeyModif() & modifiers)) {
            message = GlobalCommander::tr("The hot key for \"%1\" is %2 alone. Hot keys work in every program, so %2 "
                                          "would stop working there; press it together with Shift, Ctrl, Alt or Super.")
                          .arg(SettingsWindow::HotKeyRowName(row), HotKeyData::getVisStr(key->getKeyCode(), {}));
            return false;
        }
    }
    for (int i = 0; i < SettingsWindow::kHotKeyRows; ++i) {
        const HotKeyData *a = m_window->m_editHotKey[kSaveOrder[i]]->getHotKeyData();
        for (int j = i + 1; j < SettingsWindow::kHotKeyRows; ++j) {
            const HotKeyData *b = m_window->m_editHotKey[kSaveOrder[j]]->getHotKeyData();
            if (a->getKeyCode() == b->getKeyCode() && a->getKeyModif() == b->getKeyModif() && a->getKeyCode() != -1 &&
                b->getKeyCode() != -1) {
                message = GlobalCommander::tr("Hotkeys is duplicate") + QStringLiteral("\r\n") +
                          GlobalCommander::tr("\"%1\" and \"%2\" both use %3.")
                              .arg(SettingsWindow::HotKeyRowName(kSaveOrder[i]),
                                   SettingsWindow::HotKeyRowName(kSaveOrder[j]), a->getVisStr());
                return false;
            }
        }
    }
    return true;
}

bool SettingsCommander::SaveHotKey(EditHotKey *edit, SHORTCUT_NAME slot, std::vector<ShortCutParameters> *records)
{
    if (edit->text().isEmpty()) {
        MessageWindow::MessageShow(GlobalCommander::tr("Error - Hotkey"), GlobalCommander::tr("Empty hotkey"),
                                   MessageBtn(MWT_OK), nullptr, MIT_ERROR, true);
        return false;
    }
    const HotKeyData *data = edit->getHotKeyData();
    ShortCutParameters &record = (*records)[std::size_t(slot)];
    record.keyCode = data->getKeyCode();
    record.keyModifiers = uint32_t(data->getKeyModif().toInt());
    record.defaultKeyCode = data->getDefaultKeyCode();
    record.defaultKeyModifiers = uint32_t(data->getDefaultKeyModif().toInt());
    return true;
}

bool SettingsCommander::SaveSettingsFiles(settings::HarvolySettings &store)
{
    if (store.Save())
        return true;
    MessageWindow::MessageShow(
        GlobalCommander::tr("Error - Settings"),
        GlobalCommander::tr("The settings could not be saved in %1.||Make room on the disk or allow writing there, "
                            "then press SAVE again.")
            .arg(QDir::toNativeSeparators(QDir(store.Folder()).absolutePath())),
        MessageBtn(MWT_OK), nullptr, MIT_ERROR, true);
    return false;
}

bool SettingsCommander::SaveControls()
{
    settings::HarvolySettings *store = GetSettings();
    if (!store || !m_window)
        return false;
    SettingsWindow *w = m_window;

    QString message;
    if (!isSettingsCorrect(message) || !isHKSettingsCorrect(message)) {
        MessageWindow::MessageShow(GlobalCommander::tr("Warning - Settings"), message, MessageBtn(MWT_OK), nullptr,
                                   MIT_WARNING, true);
        return false;
    }
    // An empty hot key is refused here too, before anything is written, so a
    // refused SAVE never leaves half a save in the store.
    std::vector<ShortCutParameters> records(SH_COUNT);
    for (int row : kSaveOrder)
        if (!SaveHotKey(w->m_editHotKey[row], g_hotKeyRecords[row], &records))
            return false;
    if (!w->m_checkDeviceRate->isChecked()) {
        // The checked text is the rate stored, even when the field still has
        // the focus and has not reported it yet.
        m_editedFrameRate = w->m_comboVideoTargetFrameRate->lineEdit()->text().toDouble();
    }

    settings::SettingsLevelType level = store->GetCurrentSettingsLevel();
    auto global = store->GetGlobal();
    auto general = store->GetGeneralLevel(level);
    auto h264 = store->GetH264Level(level);
    const bool single = !m_multiQuality;

    for (const CheckKey &c : g_checkKeys)
        global->Set(c.key, (w->*c.box)->isChecked());
    global->Set(gkey::InputAspectRatio, w->m_comboInputAspect->currentData().toInt());
    if (!single)
        for (settings::SettingsLevelType member : store->GetMultiQualityProfiles(level))
            store->GetGeneralLevel(member)->Frames_per_second(m_editedFrameRate);
    if (single) {
        const int width = Number(w->m_editOutputX);
        const int aspect = w->m_comboAspectRatio->currentIndex();
        if (general->Widget_width() != width || (aspect != 0 && aspect != 1))
            general->SetCustomized();
        general->Widget_width(width);
        general->Widget_height(Number(w->m_editOutputY));
        global->Set(gkey::keep_ratio, w->m_checkLockRatio->isChecked());
        general->Frames_per_second(m_editedFrameRate);
        h264->Video_bitrate(Number(w->m_editVideoTargetBitrate));
        general->KeyFramesEvery(Number(w->m_editKeyframeInterval));
        PutBool(*global, gkey::publish_to_test_server, w->m_checkUseLogServer->isChecked());
    }
    ApplyAspect();
    SaveAudioMixerDevicesCmd saveDevices;
    getGlobalCommander()->execCommand(&saveDevices);
    HideAudioMixerCmd hideMixer(true);
    getGlobalCommander()->execCommand(&hideMixer);
    global->Set(gkey::AudioVolCam, unsigned(w->m_sliderCameraAudio->value()));
    global->Set(gkey::AudioVolScreen, unsigned(w->m_sliderScreenAudio->value()));
    PutBool(*global, gkey::AudioMuteCam, w->m_checkMute->isChecked());
    PutBool(*global, gkey::AudioMuteScreen, w->m_checkScreenAudio->isChecked());
    if (single) {
        const char *key = general->Audio_num_channels() == 1 ? "audio_bitrate_mono" : "audio_bitrate";
        general->SetItemValue(key, settings::XmlValue(w->m_comboAudioTargetBitrate->currentText().toInt()));
    }
    general->SetItemValue("audio_samples_per_seconds",
                          settings::XmlValue(w->m_comboAudioSamplingRate->currentData().toInt()));
    general->Audio_num_channels(ChosenChannels());
    ApplyAudioChannels();
    global->Set(gkey::g_highlightsize, Number(w->m_editHighlightMouse));
    global->RestartStreamInterval(Number(w->m_editRestartStreamInterval));
    global->Set(gkey::savetofile, w->m_checkSaveVideoToFile->isEnabled() && w->m_checkSaveVideoToFile->isChecked());
    SetSaveVideoToFileGui();
    global->EffectBackGroundImagePath(m_backgroundImagePath);
    const int language = w->m_comboLanguage->currentIndex();
    if (language >= 0 && language < g_language_list_size)
        global->Set(gkey::language_id, g_language_list[language].second);
    global->Set(gkey::effect_render_mothod, w->m_comboRenderMethod->currentData().toInt());
    global->RestartStream(w->m_checkRestartStream->isChecked());

    global->Shortcuts(records);
    global->Set(gkey::orientation_3d, w->m_combo3DLayout->currentData().toInt());

    // An edited preset becomes the custom level; the preset keeps its file.
    const bool edited = store->IsCurrentLevelCustomizied() && level != settings::SETTINGS_LEVEL_CUSTOM;
    if (!(edited && m_multiQuality)) {
        if (edited) {
            store->CopyCurrentLevelToCustom();
            store->ReLoadCurrentLevel();
            store->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_CUSTOM);
            level = settings::SETTINGS_LEVEL_CUSTOM;
        }
        if (!m_multiQuality && !SaveSettingsFiles(*store))
            return false;
    }
    store->LoadMultiQualityLevels();
    general = store->GetGeneralLevel(level);
    h264 = store->GetH264Level(level);

    // The encoder answers with what it can really apply; that is stored.
    // The rate asked is the one just stored (on a multi-quality level, in
    // every member): while the mixer's audio test runs, the level reads the
    // test's rate until the test has ended, and that must not be stored.
    VideoSettingsValues stored = ReadVideoValues(*general, *h264);
    stored.frameRate = m_editedFrameRate;
    TryToApplyVideoSettingsCmd ask = TryCommand(stored);
    ask.m_applied = false;
    getGlobalCommander()->execCommand(&ask);
    const VideoSettingsValues answer = Answered(ask);
    ApplyVideoSettingsCmd apply(answer.height, answer.width, answer.frameRate, answer.vbr, answer.bitrate,
                                answer.qualityOrCpu, answer.keyFrameInterval, answer.highProfile,
                                answer.fastRateControl, false);
    getGlobalCommander()->execCommand(&apply);
    general->Widget_width(answer.width);
    general->Widget_height(answer.height);
    general->Frames_per_second(answer.frameRate);
    h264->Video_bitrate(answer.bitrate);
    general->KeyFramesEvery(answer.keyFrameInterval);
    return SaveSettingsFiles(*store);
}
