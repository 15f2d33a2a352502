// The Preferences' other actions: the check boxes and what they enable, the
// hidden controls, the restart interval and highlight size edits, the
// background image, the recording folder, the log archive, the web cache
// and the about button.

#include "ui/preferences/SettingsCommander.h"

#include "Control/DebugLog.h"
#include "Control/ModalAnswerer.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "crash/SaveLogs.h"
#include "settings/SettingsObject.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/MessageWindow.h"
#include "toolkit/Slider.h"
#include "ui/preferences/SettingsWindow.h"
#include "web/WebViewController.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>

namespace {

// Whether a file can be made in folder. The probe has a unique name and is
// created exclusively, so no file of the user's is opened or removed.
bool FolderWritable(const QString &folder)
{
    // QTemporaryFile replaces the XXXXXX with unique characters, so several probes in the same
    // folder never clash; open fails when the folder does not exist or refuses new files.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("test_file_XXXXXX.tmp")));
    return probe.open(); // removed when probe goes
}

} // namespace

// Check boxes: each derives its effect from the box's state after the click.

void SettingsCommander::SetSaveVideoToFileGui()
{
    // Shared by the click handler below, so the folder button and the highest-quality box are
    // usable only while recording to a file is on.
    const bool on = m_window->m_checkSaveVideoToFile->isChecked();
    m_window->m_btnChooseRecordingLocation->setEnabled(on);
    m_window->m_checkOnlyHighestQuality->setEnabled(on);
}

void SettingsCommander::SetRestartStreamGui()
{
    // The interval edit is usable only while the restart box is checked.
    m_window->m_editRestartStreamInterval->setEnabled(m_window->m_checkRestartStream->isChecked());
}

void SettingsCommander::oncheckSaveVideoToFilePressed()
{
    DebugLog("SAVE VIDEO");
    SetSaveVideoToFileGui();
}

void SettingsCommander::oncheckLanguagePressed()
{
    DebugLog("Language check");
    // The language combo can be changed only while its check box is on.
    m_window->m_comboLanguage->setEnabled(m_window->m_checkLanguage->isChecked());
}

void SettingsCommander::oncheckRestartStream()
{
    SetRestartStreamGui();
}

void SettingsCommander::oncheckHighlightMousePressed()
{
    m_window->m_editHighlightMouse->setEnabled(m_window->m_checkHighlightMouse->isChecked());
    m_window->update();
    DebugLog("HIGHLIGHT MOUSE");
}

void SettingsCommander::oncheckShowPreviewPressed()
{
    // A separate preview window only makes sense with the preview shown, so that box follows the
    // show-preview box; update repaints the page.
    m_window->m_checkSeparateWindow->setEnabled(m_window->m_checkShowPreview->isChecked());
    m_window->update();
    DebugLog("SHOW PREVIEW");
}

void SettingsCommander::oncheckShowPreviewInWinPressed()
{
    m_window->update();
    DebugLog("SHOW PREVIEW");
}

void SettingsCommander::oncheckShowMousePressed()
{
    DebugLog("SHOW MOUSE");
    m_window->update();
}

void SettingsCommander::oncheckQualitySuggestionPressed() { DebugLog("Quality Suggestion"); }
void SettingsCommander::oncheckOnTopWindowPressed() { DebugLog("ALWAYS ON TOP WINDOW"); }
void SettingsCommander::oncheckMinimizeWindowPressed() { DebugLog("MINIMIZE WINDOW"); }

// The hidden controls: no click reaches them, the slots exist for the load
// and the save to keep them consistent.

void SettingsCommander::oncheckEnable3DPressed()
{
    m_window->m_combo3DLayout->setEnabled(m_window->m_checkEnable3D->isChecked());
}

void SettingsCommander::oncheckAutoMixPressed()
{
    // With automatic mixing on, the two level sliders and the two audio boxes are disabled; all
    // four are enabled only for manual mixing.
    const bool manual = !m_window->m_checkAutoMix->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{m_window->m_sliderCameraAudio, m_window->m_sliderScreenAudio,
                                                            m_window->m_checkMute, m_window->m_checkScreenAudio})
        control->setEnabled(manual);
    DebugLog("MIX");
}

void SettingsCommander::oncheckCameraAudioPressed() { DebugLog("CAMERA AUDIO"); }
void SettingsCommander::oncheckScreenAudioPressed() { DebugLog("SCREEN AUDIO"); }
void SettingsCommander::oncheckUseHardwareAccelerationPressed() { DebugLog("USE HARDWARE"); }

void SettingsCommander::oneditUvCalibrationChanged()
{
    Edit *edit = m_window->m_editMeterCalibration;
    const QString text = edit->text();
    // A lone "-" is kept so a negative number can be typed. "-0" is cut back to "-" because toInt
    // would turn it into "0" and drop the sign. Any other text is clamped to -12..12: "15" gives
    // "12", "-20" gives "-12", and empty or non-numeric text gives "0".
    if (text == QStringLiteral("-0"))
        edit->setText(QStringLiteral("-"));
    else if (text != QStringLiteral("-"))
        edit->setText(QString::number(std::clamp(text.toInt(), -12, 12)));
    m_window->update();
    DebugLog("SettingsCommander: UV CALIBRATION");
}

// The DESKTOP page's edits.

void SettingsCommander::oneditRestartStreamIntervalChanged()
{
    Edit *edit = m_window->m_editRestartStreamInterval;
    const int value = edit->text().toInt();
    // Zero, negative, empty or non-numeric text becomes "1" and is selected, so the next keystroke
    // replaces it. Larger values are capped: "3000" becomes "2400".
    if (value <= 0) {
        edit->setText(QStringLiteral("1"));
        edit->selectAll();
    } else {
        edit->setText(QString::number(std::min(value, 2400)));
    }
    m_window->update();
    DebugLog("SETTINGS: RESTRAT INTERVAL");
}

void SettingsCommander::oneditHighlightMouseChanged()
{
    Edit *edit = m_window->m_editHighlightMouse;
    int value = edit->text().toInt();
    // Kept within 1..100, the same way as the restart interval: empty text becomes 1 and "250"
    // becomes 100.
    if (value <= 0) {
        value = 1;
        edit->setText(QString::number(value));
        edit->selectAll();
    } else {
        value = std::min(value, 100);
        edit->setText(QString::number(value));
    }
    // A percentage of the cursor image's own size.
    const double factor = 100.0 / value;
    const QPixmap image(QStringLiteral(":/res/transp/highlight_cursor.png"));
    m_window->m_highlightOverlay = image.scaled(int(image.width() / factor), int(image.height() / factor),
                                                Qt::IgnoreAspectRatio, Qt::FastTransformation);
    m_window->update();
    DebugLog("HIGHLIGHT MOUSE");
}

// Buttons.

void SettingsCommander::onbtnLoadBackgroundClicked(bool)
{
    DebugLog("LOAD");
    const QString path = QFileDialog::getOpenFileName(m_window, GlobalCommander::tr("Open Image"), QString(),
                                                      QStringLiteral("Image Files (*.png *.jpg *.bmp)"));
    // A cancelled dialog returns an empty path and leaves the previous choice as it was.
    if (path.isEmpty())
        return;
    // The label shows only the file name; the full path is kept in m_backgroundImagePath.
    m_window->m_labelBackgroundFile->setText(QFileInfo(path).fileName());
    m_backgroundImagePath = path;
}

void SettingsCommander::onbtnRemoveBackgroundClicked(bool)
{
    DebugLog("REMOVE");
    // The "default" label and an empty path together mean that no custom background is set.
    m_window->m_labelBackgroundFile->setText(QStringLiteral("default"));
    m_backgroundImagePath.clear();
}

void SettingsCommander::onbtnChooseRecordingLocationClicked(bool)
{
    DebugLog("Browse recording folder");
    QString start = getGlobalCommander()->GetVideoFolderPath();
    // Loops until the user cancels or picks a folder that accepts a new file. Because start is set
    // to the refused folder, the dialog reopens there.
    for (;;) {
        const QString folder = QFileDialog::getExistingDirectory(m_window, GlobalCommander::tr("Choose recording folder"),
                                                                 start, QFileDialog::ShowDirsOnly);
        if (folder.isEmpty())
            return;
        start = folder;
        if (FolderWritable(folder)) {
            // Without a settings store the choice is dropped, but the loop still ends.
            if (settings::HarvolySettings *store = GetSettings())
                store->GetGlobal()->VideoSaveFolder(folder);
            return;
        }
        // A refused folder gets a warning, and the chooser then opens again.
        ModalQuestion refused;
        refused.title = QStringLiteral("Choose recording folder");
        refused.text = QStringLiteral("No writing access");
        refused.icon = modal::Warning;
        AskModal(refused);
    }
}

void SettingsCommander::onbtnSaveLogsClicked(bool)
{
    settings::HarvolySettings *store = GetSettings();
    // The message appears only when saving succeeds; a failure leaves only the log line.
    if (store && SaveLogs::SaveAllLogs(store->Folder())) {
        MessageWindow::MessageShow(GlobalCommander::tr("Save Logs"),
                                   GlobalCommander::tr("Your logs has been saved to the desktop as \"QuillonLogs.zip\"."),
                                   MessageBtn(MWT_OK), nullptr, MIT_NONE, true, QString());
    }
    DebugLog("SAVE ALL LOGS");
}

void SettingsCommander::onbtnClearCacheClicked(bool)
{
    ClearWebViewCaches();
}

void SettingsCommander::onbtnAboutClicked(bool)
{
    // The command goes through the root with the Preferences window as its parent;
    // AboutDialogCommander answers it with its box shown over that window.
    AboutCmd about(m_window);
    getGlobalCommander()->execCommand(&about);
    DebugLog("ABOUT");
}
