// The video source combo, "Inputs..." and "Settings", "Device rate", and the
// typed frame rate, bitrate and keyframe fields of the VIDEO page.

#include "ui/preferences/SettingsCommander.h"

#include "Control/DebugLog.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/DeviceCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "core/SettingsQueries.h"
#include "settings/SettingsObject.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/MessageWindow.h"
#include "ui/preferences/SettingsWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

// Certified devices come first; then names are compared byte by byte, with ASCII letters folded to
// lower case. When one name is a prefix of the other, such as "cam" and "Camera", neither sorts
// first, so the stable sort keeps them in the manager's order.
bool CaptureDeviceInfoLess(const CaptureDeviceInfo &a, const CaptureDeviceInfo &b)
{
    if (a.m_certified != b.m_certified)
        return a.m_certified;
    const std::size_t common = std::min(a.m_name.size(), b.m_name.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        const char x = lower(a.m_name[i]);
        const char y = lower(b.m_name[i]);
        if (x != y)
            return (unsigned char)x < (unsigned char)y;
    }
    return false; // equal up to the shorter name's end
}

// Rebuilds the combo with numbered devices and "No Camera" last, whose index equals the device
// count. It selects No Camera when the list is empty or the id is "none", the matching device
// otherwise, and the first device when the id is no longer listed.
void SettingsCommander::UpdateVideoSourceCombo()
{
    m_deviceList.clear();
    GetCaptureDeviceList(m_deviceList);
    // Stable, so devices that compare equal keep the manager's order.
    std::stable_sort(m_deviceList.begin(), m_deviceList.end(), CaptureDeviceInfoLess);

    QComboBox *combo = m_window->m_comboVideoSource;
    combo->clear();
    for (std::size_t i = 0; i < m_deviceList.size(); ++i)
        combo->addItem(QString::number(i + 1) + QStringLiteral(". ") + QString::fromStdString(m_deviceList[i].m_name));
    combo->addItem(QStringLiteral("No Camera"));
    m_noCameraIndex = int(m_deviceList.size());

    int index = 0;
    if (m_deviceList.empty() || m_selectedDeviceId == "none") {
        index = m_noCameraIndex;
    } else {
        const auto found = std::find_if(m_deviceList.begin(), m_deviceList.end(),
                                        [this](const CaptureDeviceInfo &d) { return d.m_id == m_selectedDeviceId; });
        if (found != m_deviceList.end())
            index = int(found - m_deviceList.begin());
    }
    combo->setCurrentIndex(index);
    // The flag keeps m_openingDevice through this activation, so a rebuild such as a connect event
    // does not drop what RestoreOpeningDevice would put back.
    m_rebuildingDevices = true;
    oncomboVideoSourceActivated(index);
    m_rebuildingDevices = false;
}

void SettingsCommander::oncomboVideoSourceActivated(int index)
{
    SettingsWindow *w = m_window;
    if (!m_rebuildingDevices)
        m_openingDevice.reset(); // the user's pick stands after a cancel
    // An index of -1 or any other out-of-range value is treated as No Camera.
    if (index == m_noCameraIndex || index < 0 || index >= int(m_deviceList.size())) {
        m_selectedDeviceId = "none";
        for (Button *button : {w->m_btnVideoCropping, w->m_btnVideoSettings, w->m_btnVideoInputs, w->m_btnCopySource})
            button->setEnabled(false);
    } else {
        const CaptureDeviceInfo &device = m_deviceList[std::size_t(index)];
        m_selectedDeviceId = device.m_id;
        // A capture card enables "Inputs..."; any other device enables "Settings" instead.
        const bool card = device.m_kind == CaptureDeviceInfo::CAPTURECARD_TYPE;
        w->m_btnVideoInputs->setEnabled(card);
        w->m_btnVideoSettings->setEnabled(!card);
        w->m_btnVideoCropping->setEnabled(true);
        w->m_btnCopySource->setEnabled(w->m_comboVideoSource->isEnabled() && CopySourceAllowed());
        // The HD warning appears each time an HD device is selected, a rebuild included.
        HDCameraWarning(device);
    }
    // A device name with markup shows as written, not as rich text.
    const QString text = w->m_comboVideoSource->itemText(index);
    w->m_comboVideoSource->setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text);
    SyncDeviceSettings();

    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return;
    auto global = store->GetGlobal();
    const std::string stored = global->Get(settings::gkey::capture_device).toStdString();
    // The store is written and the change is announced only when the id differs, so picking the
    // same device again sends nothing.
    if (stored != m_selectedDeviceId) {
        global->Set(settings::gkey::capture_device, QString::fromStdString(m_selectedDeviceId));
        SelectedDeviceChangedCmd changed;
        getGlobalCommander()->execCommand(&changed);
    }
}

// Puts back the saved device id at most once: the id is cleared before the store is read, and
// nothing is announced if the store already holds it.
void SettingsCommander::RestoreOpeningDevice()
{
    if (!m_openingDevice)
        return;
    const std::string device = *m_openingDevice;
    m_openingDevice.reset();
    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return;
    auto global = store->GetGlobal();
    if (global->Get(settings::gkey::capture_device).toStdString() == device)
        return;
    global->Set(settings::gkey::capture_device, QString::fromStdString(device));
    SelectedDeviceChangedCmd changed;
    getGlobalCommander()->execCommand(&changed);
}

bool SettingsCommander::HDCameraWarning(const CaptureDeviceInfo &device)
{
    if (device.m_kind != CaptureDeviceInfo::HDCAM_TYPE)
        return false;
    MessageWindow::MessageShow(GlobalCommander::tr("Warning - HD/DV"),
                               GlobalCommander::tr("Quillon does not support HD mode for DV cameras.||"
                                                   "Please change your DV camera to SD."),
                               MessageBtn(MWT_OK), nullptr, MIT_WARNING, true);
    return true;
}

// Events are ignored unless the dialog is running. On a connect, the new device becomes the
// selection before the rebuild; on a disconnect, the current id stays, and the rebuild falls back
// to the first device if that id has gone.
void SettingsCommander::onDeviceStateEventCmd(Command *cmd)
{
    if (!m_dialogRunning || !m_window)
        return;
    const auto *event = static_cast<DeviceStateEventCmd *>(cmd);
    if (event->m_state == DeviceStateEventCmd::STATE_CONNECTED) {
        m_selectedDeviceId = event->m_device_id;
        UpdateVideoSourceCombo();
    } else if (event->m_state == DeviceStateEventCmd::STATE_DISCONNECTED) {
        UpdateVideoSourceCombo();
    }
}

// A value within 0.001 of a whole number shows without decimals: 30.0 gives "30" and 29.9995 gives
// "30", while 29.97 stays "29.97".
void SettingsCommander::SetVideoFpsText(double rate)
{
    const bool whole = std::fabs(rate - std::round(rate)) < 0.001;
    m_window->m_comboVideoTargetFrameRate->lineEdit()->setText(QString::number(rate, 'f', whole ? 0 : 2));
}

void SettingsCommander::SyncDeviceSettings()
{
    // The field follows the device only while "Device rate" is on; otherwise the typed rate is
    // left alone.
    if (m_window->m_checkDeviceRate->isChecked())
        SetVideoFpsText(GetSettingDeviceFps());
}

void SettingsCommander::oncheckDeviceRatePressed()
{
    QComboBox *rate = m_window->m_comboVideoTargetFrameRate;
    if (m_window->m_checkDeviceRate->isChecked()) {
        SetVideoFpsText(GetSettingDeviceFps());
        rate->setEnabled(false);
    } else {
        rate->setEnabled(true);
        // Turning the check off shows m_editedFrameRate again, which the device rate never
        // overwrites.
        SetVideoFpsText(m_editedFrameRate);
    }
    DebugLog("DEVICE RATE");
}

namespace {

// The device's configuration dialog; true when it changed the configuration.
bool ShowDeviceConfig(QWidget *parent)
{
    ShowDeviceConfigCmd show(parent);
    // Cleared first, so a handler that leaves it unset reads as no change.
    show.m_changed = false;
    getGlobalCommander()->execCommand(&show);
    return show.m_changed;
}

} // namespace

void SettingsCommander::onbtnVideoInputsClicked(bool)
{
    if (ShowDeviceConfig(m_window))
        SyncDeviceSettings();
}

void SettingsCommander::onbtnVideoSettingsClicked(bool)
{
    if (ShowDeviceConfig(m_window))
        SyncDeviceSettings();
}

void SettingsCommander::oneditVideoTargetFrameRateEdited()
{
    QLineEdit *edit = m_window->m_comboVideoTargetFrameRate->lineEdit();
    m_editedFrameRate = edit->text().toDouble(); // C locale; 0 when not a number
    // Rates are clamped to 2 to 60 and then selected: "120" becomes 60, and text that is not a
    // number reads as 0 and becomes 2.
    bool clamped = true;
    if (m_editedFrameRate < 2.0)
        m_editedFrameRate = 2.0;
    else if (m_editedFrameRate > 60.0)
        m_editedFrameRate = 60.0;
    else
        clamped = false;
    SetVideoFpsText(m_editedFrameRate);
    if (clamped)
        edit->selectAll();
}

void SettingsCommander::oneditVideoTargetBitrateEdited()
{
    QLineEdit *edit = m_window->m_editVideoTargetBitrate;
    // A disabled field is left untouched.
    if (!edit->isEnabled())
        return;
    int value = edit->text().toInt();
    const int clampedValue = std::clamp(value, 32, 10000);
    const bool clamped = clampedValue != value;
    // The text is rewritten even when in range, so "0500" shows as "500"; only a clamped value is
    // selected.
    edit->setText(QString::number(clampedValue));
    if (clamped)
        edit->selectAll();
}

void SettingsCommander::oneditKeyframeIntervalEdited()
{
    QLineEdit *edit = m_window->m_editKeyframeInterval;
    const int value = edit->text().toInt();
    // Zero, a negative value or text that is not a number becomes "1" and is selected; a value
    // above 300 becomes 300 without selection.
    if (value <= 0) {
        edit->setText(QStringLiteral("1"));
        edit->selectAll();
    } else {
        edit->setText(QString::number(std::min(value, 300)));
    }
    DebugLog("KEYFRAME INTERVAL");
}
