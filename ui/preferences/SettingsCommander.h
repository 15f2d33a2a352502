#pragma once
// SettingsCommander: the Preferences dialog's controller, a child of the UI
// root (node name "SettingsCommander"). It owns the SettingsWindow, wires its
// controls to its own slots, fills them from the settings store at every
// opening and runs the dialog window-modal inside the synchronous
// ShowSettingsCmd; the sender stays blocked until the dialog closes, while
// posted commands keep running inside the modal loop.
//
// CANCEL, the close button, Escape, the window's close and QuitCmd (while
// the dialog is open) take one cancel path: the channel count that the
// channels combo wrote at once goes back into the level it was loaded from,
// an open mixer closes without storing, and the dialog ends. Nothing else is
// written before SAVE, except what single controls store at once.
//
// SAVE checks the typed values and the hot keys before it writes anything;
// a refused SAVE shows one box and leaves the dialog open with the user's
// input and the store untouched. A save that cannot write the files says so
// and also leaves the dialog open.
//
// The output size and aspect slots are in SettingsOutputSize.cpp, the audio
// format slots in SettingsAudio.cpp, the video source in
// SettingsVideoSource.cpp, the other actions in SettingsActions.cpp, the
// loading in SettingsLoad.cpp and the save in SettingsSave.cpp.
//
// Pins: none. Thread: none of its own; its window and every handler live on
// the main thread (ShowSettingsCmd comes from the main window's action,
// QuitCmd and the device events are posted there). Other commands pass by
// on their sender's thread untouched. Locks: none.

#include "Control/CommandTarget.h"
#include "capture/CaptureDeviceInfo.h"
#include "settings/GlobalKeys.h"
#include "settings/ShortCutParameters.h"
#include "toolkit/HandledEvent.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class CheckBox;
class EditHotKey;
class SettingsWindow;
namespace settings {
class HarvolySettings;
}

// Certified devices first, then by name, compared ASCII-lowered.
bool CaptureDeviceInfoLess(const CaptureDeviceInfo &a, const CaptureDeviceInfo &b);

class SettingsCommander : public QObject, public CommandTarget
{
    Q_OBJECT
public:
    // One row of the output aspect table: the combo's text, the number
    // stored under "aspect_ratio" (the combo index plus one), width/height.
    struct AspectRatio
    {
        QString text;
        int number;
        double ratio;
    };
    static const AspectRatio g_aspect_ratios[3];
    // The shortcut record behind each row of the HOTKEYS page, in row order.
    static const SHORTCUT_NAME g_hotKeyRecords[10];
    // A check box that shows a global key as it is stored: LoadControls
    // ticks it from the key and SAVE writes it back, both from one table.
    struct CheckKey
    {
        CheckBox *SettingsWindow::*box;
        settings::gkey::DefaultedKey<bool> key;
    };
    static const CheckKey g_checkKeys[16];

    // What SAVE accepts, bounds included. The width's bound is the widest
    // size a shipped level stores (1920 x 1080), above the typed clamp.
    static constexpr double kMinFrameRate = 2.0;
    static constexpr double kMaxFrameRate = 60.0;
    static constexpr int kMinVideoBitrate = 32;
    static constexpr int kMaxVideoBitrate = 10000;
    static constexpr int kMinKeyFrameInterval = 1;
    static constexpr int kMaxKeyFrameInterval = 300;
    static constexpr int kMinOutputSize = 64;
    static constexpr int kMaxCheckedWidth = 1920;
    static constexpr int kMaxCheckedHeight = 1200;

    SettingsCommander(CommandTarget *parent, const char *name);
    ~SettingsCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;

    void onShowSettingsCmd(Command *cmd);
    void onQuitCmd(Command *cmd);
    // Only while the dialog runs: a connected device becomes the choice, a
    // disconnected one rebuilds the list keeping it.
    void onDeviceStateEventCmd(Command *cmd);

    void CreateHandlers();
    void CreateConnection();
    // Fills every control from the store, writing the defaults of the keys
    // that have one when they are missing.
    void LoadControls();

    // Video source.
    void UpdateVideoSourceCombo();
    bool HDCameraWarning(const CaptureDeviceInfo &device);
    void SyncDeviceSettings();
    void SetVideoFpsText(double rate);
    // The cancel path: puts back the stored device that the opening's rebuild
    // replaced (it had vanished), unless the user picked one since.
    void RestoreOpeningDevice();

    // Other actions.
    void SetSaveVideoToFileGui();
    void SetRestartStreamGui();

    // Output size and aspect ratio.
    void setAspectRatio(int width, int height);
    void setCustomAspectRatioText(double ratio);
    void setAspectRatioOfHeight();
    void setAspectRatioOfWidth();
    // Whether "COPY SOURCE SIZE" may copy: a device selected, a single
    // level, "Lock Ratio" off and a device size known.
    bool CopySourceAllowed() const;
    // Called by the save: spreads the chosen aspect over the levels.
    void ApplyAspect();

    // The save. SaveControls: true when everything was written and the
    // files saved; false when a check refused the values (nothing written)
    // or the files could not be written (both told in a box).
    bool SaveControls();
    // On failure message holds one line, ending in "\r\n", per failed check.
    bool isSettingsCorrect(QString &message);
    bool isHKSettingsCorrect(QString &message);
    // Copies the edit's key into records[slot]; an empty edit is told in a
    // box and gives false.
    bool SaveHotKey(EditHotKey *edit, SHORTCUT_NAME slot, std::vector<ShortCutParameters> *records);

    // Audio format.
    void SetAudioSampleRateComboIndex(int rate);
    void LoadAudioBitrate(int rate, int channels);
    // Called by the save: spreads the channel count over the levels.
    void ApplyAudioChannels();
    // 1 when the channels combo shows the mono label, else 2.
    int ChosenChannels() const;

    // The hooks' member functions.
    void onfocusOutEventYOccured();
    void onsliderCameraAudioOccured();
    void onsliderScreenAudioOccured();
    void onmouseClickSetEventOccured();
    void onmouseMoveSetEventOccured();
    void onshowWinEventOccured();
    void onhideWinEventOccured();
    void onwebviewPressedOccured();
    void onactivateWinEventOccured();
    void ondeactivateWinEventOccured();

public slots:
    void onbtnSaveClicked(bool checked = false);
    void onbtnCancelClicked(bool checked = false);
    void onbtnCloseClicked(bool checked = false);

    void onbtnTabGeneralClicked(bool checked = false);
    void onbtnTabVideoClicked(bool checked = false);
    void onbtnTabAudioClicked(bool checked = false);
    void onbtnTabDesktopClicked(bool checked = false);
    void onbtnTabHotkeysClicked(bool checked = false);

    void oneditOutputXEdited();
    void oneditOutputYEdited();
    void oncomboAspectRatioActivated(int index);
    void oncheckLockRatioPressed();
    void onbtnCopySourceClicked(bool checked = false);
    void onbtnVideoCroppingClicked(bool checked = false);

    void oncomboSamplingRateActivated(int index);
    void oncomboAudioChannelsActivated(int index);
    void oncomboAudioTargetBitrateActivated(int index);
    void onbtnAudioMixerSpawnerClicked(bool checked = false);

    void oneditBroadcastStartChanged();
    void oneditBroadcastStopChanged();
    void oneditZoomInChanged();
    void oneditZoomOutChanged();
    void oneditCameraChanged();
    void onedit3DMixChanged();
    void onedit2DMixChanged();
    void oneditCaptureChanged();
    void oneditMinimizeChanged();
    void oneditGreenBracketsChanged();

    void oncomboVideoSourceActivated(int index);
    void oncheckDeviceRatePressed();
    void onbtnVideoInputsClicked(bool checked = false);
    void onbtnVideoSettingsClicked(bool checked = false);
    void oneditVideoTargetFrameRateEdited();
    void oneditVideoTargetBitrateEdited();
    void oneditKeyframeIntervalEdited();

    void oncheckSaveVideoToFilePressed();
    void oncheckLanguagePressed();
    void oncheckRestartStream();
    void oncheckHighlightMousePressed();
    void oncheckShowPreviewPressed();
    void oncheckShowPreviewInWinPressed();
    void oncheckShowMousePressed();
    void oncheckQualitySuggestionPressed();
    void oncheckOnTopWindowPressed();
    void oncheckMinimizeWindowPressed();
    void oncheckEnable3DPressed();
    void oncheckAutoMixPressed();
    void oncheckCameraAudioPressed();
    void oncheckScreenAudioPressed();
    void oncheckUseHardwareAccelerationPressed();
    void oneditUvCalibrationChanged();
    void oneditRestartStreamIntervalChanged();
    void oneditHighlightMouseChanged();
    void onbtnLoadBackgroundClicked(bool checked = false);
    void onbtnRemoveBackgroundClicked(bool checked = false);
    void onbtnChooseRecordingLocationClicked(bool checked = false);
    void onbtnSaveLogsClicked(bool checked = false);
    void onbtnClearCacheClicked(bool checked = false);
    void onbtnAboutClicked(bool checked = false);

public:
    SettingsWindow *m_window = nullptr; // owned; made by initialize
    double m_currentAspectRatio = 1.0;
    double m_customAspectRatio = 1.0;
    double m_editedFrameRate = 30.0;
    QString m_backgroundImagePath;
    bool m_dialogRunning = false;
    bool m_multiQuality = false; // the current level is a multi-quality level; set by every load
    QString m_stereoLabel;
    QString m_monoLabel;
    int m_loadedChannelCount = -1;
    // The level the channel count was loaded from: the cancel path puts it
    // back there, even when the current level changed in between.
    int m_loadedChannelLevel = -1;
    std::string m_selectedDeviceId;
    int m_noCameraIndex = -1; // item of "No Camera" in the video source combo
    std::vector<CaptureDeviceInfo> m_deviceList; // behind the combo's items, in item order
    // Set while a rebuild applies its own choice, so that only the user's
    // picks count as picks.
    bool m_rebuildingDevices = false;
    // The stored device before the opening's rebuild replaced it.
    std::optional<std::string> m_openingDevice;

    EventHandler<SettingsCommander> m_focusOutEventY;
    EventHandler<SettingsCommander> m_sliderCameraAudioEvent;
    EventHandler<SettingsCommander> m_sliderScreenAudioEvent;
    EventHandler<SettingsCommander> m_mouseClickSetEvent;
    EventHandler<SettingsCommander> m_mouseMoveSetEvent;
    EventHandler<SettingsCommander> m_showWinEvent;
    EventHandler<SettingsCommander> m_hideWinEvent;
    EventHandler<SettingsCommander> m_webviewPressedEvent;
    EventHandler<SettingsCommander> m_activateWinEvent;
    EventHandler<SettingsCommander> m_deactivateWinEvent;

protected:
    // The rate the frame-rate check reads: the edited rate while "Device
    // rate" shows the device's, else the field's text.
    double FrameRateToCheck(bool *parsed) const;
    // Save(), or a box naming the settings folder and false.
    bool SaveSettingsFiles(settings::HarvolySettings &store);

    // Escape and the window's close take the cancel path while the dialog runs.
    bool eventFilter(QObject *watched, QEvent *event) override;
};
