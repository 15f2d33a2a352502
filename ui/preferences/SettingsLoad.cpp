// Fills every control of the Preferences from the store, in a fixed order:
// later rows rely on what earlier ones set (the multi-quality flag, the
// device selection, the edited frame rate).

#include "ui/preferences/SettingsCommander.h"

#include "core/GlobalCommander.h"
#include "core/SettingsQueries.h"
#include "settings/FrameRateStandart.h"
#include "settings/SettingsObject.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Edit.h"
#include "toolkit/EditHotKey.h"
#include "toolkit/Label.h"
#include "toolkit/Slider.h"
#include "ui/preferences/SettingsWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIntValidator>

#include <list>

namespace {

// Translations use the "SettingsCommander" context, so the render method names share the class's
// translation entries.
QString TrSettings(const char *text)
{
    return QCoreApplication::translate("SettingsCommander", text);
}

} // namespace

// Row i of the HOTKEYS page shows the shortcut record at index g_hotKeyRecords[i]. This order must
// match the slot array in CreateConnection.
const SHORTCUT_NAME SettingsCommander::g_hotKeyRecords[SettingsWindow::kHotKeyRows] = {
    SH_RECORD,         SH_STOP,        SH_ZOOMIN,  SH_ZOOMOUT,  SH_WEBCAM_ONLY,
    SH_DESKTOP_WEB_3D, SH_DESKTOP_WEB, SH_DESKTOP, SH_MINIMIZE, SH_GREENBRACKETS,
};

// Each row pairs a pointer to a window check box with a global key. LoadControls ticks every box
// from its key in this order, and the save writes them back from the same table.
const SettingsCommander::CheckKey SettingsCommander::g_checkKeys[16] = {
    {&SettingsWindow::m_checkRemoveDelay, settings::gkey::antilag_use},
    {&SettingsWindow::m_checkCropToMatch, settings::gkey::camera_auto_crop},
    {&SettingsWindow::m_checkDeviceRate, settings::gkey::device_rate},
    {&SettingsWindow::m_checkAllowSpiking, settings::gkey::allow_skiping},
    {&SettingsWindow::m_checkColorCorrection, settings::gkey::show_color_correction_window},
    {&SettingsWindow::m_checkShowMouse, settings::gkey::g_recordcursor},
    {&SettingsWindow::m_checkShowPreview, settings::gkey::display_prewiev_result},
    {&SettingsWindow::m_checkSeparateWindow, settings::gkey::display_prewiev_in_win_result},
    {&SettingsWindow::m_checkHighlightMouse, settings::gkey::g_highlightcursor},
    {&SettingsWindow::m_checkMinimizeWindow, settings::gkey::minimizeOnStart},
    {&SettingsWindow::m_checkAlwaysOnTop, settings::gkey::alwaysOnTop},
    {&SettingsWindow::m_checkOnlyHighestQuality, settings::gkey::record_only_highest},
    {&SettingsWindow::m_checkNoQualitySuggestions, settings::gkey::neverresolutionscreen},
    {&SettingsWindow::m_checkSecondMonitor, settings::gkey::start_capture_2nd_mon},
    {&SettingsWindow::m_checkLanguage, settings::gkey::language_selection},
    {&SettingsWindow::m_checkEnable3D, settings::gkey::enable_3d_streaming},
};

// Nothing is touched without both the window and the store. Every value is read from the current
// level's general and H264 sections and from the global section, and this runs again at each
// opening.
void SettingsCommander::LoadControls()
{
    settings::HarvolySettings *store = GetSettings();
    if (!m_window || !store)
        return;
    namespace gkey = settings::gkey;
    SettingsWindow *w = m_window;
    const settings::SettingsLevelType level = store->GetCurrentSettingsLevel();
    auto general = store->GetGeneralLevel(level);
    auto h264 = store->GetH264Level(level);
    auto global = store->GetGlobal();

    // Ticking a box runs no handler (they follow presses), so the order
    // against the other controls does not matter.
    for (const CheckKey &c : g_checkKeys)
        (w->*c.box)->setChecked(global->Get(c.key));
    // Everything below that disables a control or shows "--" depends on this flag, so it must be
    // set before them.
    m_multiQuality = settings::HarvolySettings::IsMultiQualityLevel(level);

    // Each combo is cleared before it is filled, so repeated openings do not pile up items.
    w->m_comboDeinterlacing->clear();
    w->m_comboDeinterlacing->addItem(GlobalCommander::tr("No"), false);
    w->m_comboDeinterlacing->addItem(GlobalCommander::tr("Yes"), true);

    w->m_checkLockRatio->setChecked(global->Get(gkey::keep_ratio));
    w->m_checkLockRatio->setEnabled(!m_multiQuality);
    w->m_btnCopySource->setEnabled(w->m_comboVideoSource->isEnabled() && CopySourceAllowed());

    const int width = general->Widget_width();
    const int height = general->Widget_height();
    // For a multi-quality level, both size edits are disabled and show "--"; otherwise they show
    // the stored width and height.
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
    // The custom row's text is built from the third row's ratio first. setAspectRatio then chooses
    // the row that fits the stored size.
    setCustomAspectRatioText(g_aspect_ratios[2].ratio);
    setAspectRatio(width, height);
    w->m_comboAspectRatio->setEnabled(true);

    // The device-rate box was ticked from its key above. While it is on, the frame-rate combo is
    // disabled and keeps its text, but m_editedFrameRate is loaded either way.
    m_editedFrameRate = general->Frames_per_second();
    const bool deviceRate = w->m_checkDeviceRate->isChecked();
    w->m_comboVideoTargetFrameRate->setEnabled(!deviceRate);
    if (!deviceRate)
        SetVideoFpsText(m_editedFrameRate);

    const int inputAspect = global->Get(gkey::InputAspectRatio);
    // A stored 403 selects item 1, 1609 selects item 2, and any other value selects item 0.
    w->m_comboInputAspect->setCurrentIndex(inputAspect == 403 ? 1 : inputAspect == 1609 ? 2 : 0);
    w->m_comboDeinterlacing->setCurrentIndex(global->Get(gkey::deinterlace) ? 1 : 0);

    QLineEdit *bitrate = w->m_editVideoTargetBitrate;
    // For multi-quality the validator is removed while the field shows "--". It is put back when
    // the field shows the stored bitrate.
    if (m_multiQuality) {
        bitrate->setValidator(nullptr);
        bitrate->setEnabled(false);
        bitrate->setText(QStringLiteral("--"));
    } else {
        bitrate->setValidator(w->m_bitrateValidator);
        bitrate->setEnabled(true);
        bitrate->setText(QString::number(h264->GetItemValue("video_bitrate").ToInt(0)));
    }
    w->m_editKeyframeInterval->setText(QString::number(general->GetItemValue("keyFramesEvery").ToInt(0)));
    w->m_editKeyframeInterval->setEnabled(!m_multiQuality);
    w->m_checkUseLogServer->setChecked(global->Get(gkey::publish_to_test_server));

    // The selection has to be set before the rebuild, which reads it to choose the combo's current
    // item.
    m_selectedDeviceId = global->Get(gkey::capture_device).toStdString();
    UpdateVideoSourceCombo();

    const int storedRate = int(general->GetItemValue("audio_samples_per_seconds").ToInt(0));
    QComboBox *rates = w->m_comboAudioSamplingRate;
    rates->clear();
    // Only multi-quality levels get "Auto" with data 0. Their list is Auto, 22050, 44100, 48000;
    // single levels get the three rates alone.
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
    // A stored 2 selects stereo (index 0); 1 or any other count selects mono (index 1).
    channelsCombo->setCurrentIndex(channels == 2 ? 0 : 1);
    // These two values are recorded for the cancel path, which writes the count back into this
    // level.
    m_loadedChannelCount = channels;
    m_loadedChannelLevel = level;
    // A stored rate or count the combos do not offer would leave the bitrate
    // list empty and let a later save store 0: build it for what they show.
    LoadAudioBitrate(m_multiQuality ? storedRate : rates->currentData().toInt(), ChosenChannels());
    w->m_comboAudioTargetBitrate->setEnabled(!m_multiQuality);
    channelsCombo->setEnabled(true);

    w->m_sliderCameraAudio->setValue(int(global->Get(gkey::AudioVolCam)));
    w->m_sliderScreenAudio->setValue(int(global->Get(gkey::AudioVolScreen)));
    w->m_checkMute->setChecked(global->Get(gkey::AudioMuteCam));
    w->m_checkScreenAudio->setChecked(global->Get(gkey::AudioMuteScreen));
    w->m_checkAutoMix->setChecked(global->Get(gkey::AudioAutoMix));
    // The highlight size edit follows the highlight box ticked from g_checkKeys.
    w->m_editHighlightMouse->setEnabled(w->m_checkHighlightMouse->isChecked());
    w->m_editHighlightMouse->setText(QString::number(global->Get(gkey::g_highlightsize)));
    w->m_checkSaveVideoToFile->setChecked(global->Get(gkey::savetofile));

    std::list<DesktopHandler::MonitorInfo> monitors;
    DesktopHandler::CreateInstance()->GetMonitorInfoList(monitors);
    // The second-monitor box is enabled only when at least two monitors are listed.
    w->m_checkSecondMonitor->setEnabled(monitors.size() >= 2);

    w->m_editRestartStreamInterval->setText(QString::number(global->Get(gkey::restart_stream_interval)));
    w->m_checkRestartStream->setChecked(global->Get(gkey::restart_stream));
    // setChecked emits no pressed signal, so the press handler is called by hand to apply the
    // restored state.
    oncheckRestartStream();

    m_backgroundImagePath = global->EffectBackGroundImagePath();
    // An empty path shows "default"; otherwise only the file's name is shown, not its folder.
    w->m_labelBackgroundFile->setText(m_backgroundImagePath.isEmpty() ? QStringLiteral("default")
                                                                      : QFileInfo(m_backgroundImagePath).fileName());

    w->m_comboLanguage->setEnabled(w->m_checkLanguage->isChecked());
    const int languageRow = LanguageNumberById(global->Get(gkey::language_id));
    // A language id with no row, giving a negative or too large result, falls back to row 0.
    w->m_comboLanguage->setCurrentIndex(languageRow < 0 || languageRow >= g_language_list_size ? 0 : languageRow);

    QComboBox *render = w->m_comboRenderMethod;
    render->clear();
    // "OpenGl" is offered only while opengl_crash_fail is false. The item whose data matches the
    // stored method becomes current, else row 0. For example, with the flag set and 3 stored, the
    // items are Software and Simple, and Software is selected.
    int renderIndex = -1;
    if (!global->Get(gkey::opengl_crash_fail)) {
        render->addItem(TrSettings("OpenGl"), 3);
        if (global->Get(gkey::effect_render_mothod) == 3)
            renderIndex = render->count() - 1;
    }
    render->addItem(TrSettings("Software"), 2);
    if (global->Get(gkey::effect_render_mothod) == 2)
        renderIndex = render->count() - 1;
    render->addItem(TrSettings("Simple"), 1);
    if (global->Get(gkey::effect_render_mothod) == 1)
        renderIndex = render->count() - 1;
    render->setCurrentIndex(renderIndex < 0 ? 0 : renderIndex);

    const std::vector<ShortCutParameters> shortcuts = global->Shortcuts();
    // A row whose record index lies beyond the stored shortcut list is left as it was.
    for (int row = 0; row < SettingsWindow::kHotKeyRows; ++row) {
        const std::size_t record = std::size_t(g_hotKeyRecords[row]);
        if (record < shortcuts.size())
            w->m_editHotKey[row]->setHotKeyData(shortcuts[record]);
    }

    w->m_combo3DLayout->setEnabled(w->m_checkEnable3D->isChecked());
    // findData gives -1 for a stored orientation the combo lacks, and setCurrentIndex(-1) leaves
    // no item selected.
    w->m_combo3DLayout->setCurrentIndex(w->m_combo3DLayout->findData(global->Get(gkey::orientation_3d)));
}
