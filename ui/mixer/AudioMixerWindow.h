#pragma once
// AudioMixerWindow: the audio mixer, a frameless skinned dialog. One row
// (AudioMixerLine) per audio source in a vertically scrolling list, and
// beside it the master section: the master volume slider with its lit part,
// the master dB label, the master mute box, two vertical level meters with
// an overload lamp each (the right ones only in stereo) and the mono-mode
// combo (only in mono). Below the list "ADD SOURCE", "AUTO MIX" and
// "Headphone monitor"; the close button in the top right corner.
//
// The window lays itself out, maps slider positions to gains for the whole
// mixer, shows levels in the rows and sends the headphone monitor's switch.
// Its row side (AudioMixerRows.cpp) builds the rows from the grabber's
// configured inputs, turns the user's choices into the grabber's commands
// and shows auto-mix, which keeps the desktop audio out of camera mode.
// AudioMixerCommander creates it, hooks the close button and the master
// controls and drives the master meters. The controls are public: the
// controller reads and writes them directly.
//
// Threads: main thread only. Locks: m_lock (recursive) guards the row list
// and everything reached through it; the controller's lock is taken before
// it. m_deleteLock guards only m_deleteIndex and m_deleteQueued.

#include "Control/AudioFrame.h"
#include "Control/Sync.h"
#include "Control/commands/AudioCommands.h"
#include "toolkit/CustomDialog.h"
#include "toolkit/HandledEvent.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class AudioMixerLine;
class Button;
class CheckBox;
class Label;
class QComboBox;
class QScrollArea;
class ScrollBar;
class Slider;
class UvMeter;

// The list's contents: the parent of every row, painting a background
// image as tall as the rows need.
class ScrollWidgetContents : public QWidget
{
public:
    explicit ScrollWidgetContents(QWidget *parent);
    ~ScrollWidgetContents() override;

    // Loads the image; for more than three rows its height becomes
    // (rows + 1) x 65 (middle rows repeated). The widget takes its size.
    void setBackgroundImage(QString path, int rows);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_background;
};

class AudioMixerWindow : public CustomDialog
{
    Q_OBJECT
public:
    explicit AudioMixerWindow(QWidget *parent);
    ~AudioMixerWindow() override;

    QSize sizeHint() const override;
    QRect captionRect() const override;
    QPoint buttonClosePos() const { return QPoint(898, 30); }

    // The volume sliders' scale (AudioProcessing/VolumeSliderScale.h).
    static int ConvertVolume2Pos(double volume, double min, double max);
    static double ConvertPos2Volume(int pos, double min, double max);
    // The same with this window's range (0 to the root's maximum gain).
    double PosToVolume(int pos) const;
    int VolumeToPos(double volume) const;
    // A gain as the mixer shows it in dB: "-inf" for 0, otherwise one
    // decimal, "+" before a value above 0.00009.
    static QString VolumeToDbText(double volume);

    // Construction steps, in the constructor's order.
    void CreateControls();
    void CreateHandlers();
    void InitMonoMoneCombo();
    // Places the master controls; nothing before the controls exist.
    void RepositionControls(int y);
    void DrawBackgroundText(QPainter &painter, int x, int y, int width, int height, QString text, unsigned colour);

    // Fits the master slider's lit part to the handle.
    void UpdateMasterSliderHl();
    // Places the master meters; shows the stereo-only controls or the
    // mono-mode combo.
    void UpdateUvMeterGeometry();
    // The mode is held to 0..3.
    void SetMonoMode(bool mono, MonoMode mode);
    bool monoFlag() const { return m_mono; }
    MonoMode monoMode() const { return m_monoMode; }
    // mode: a broadcasting mode (0 screen, 1 camera, 2 2D mix, 4 3D mix).
    void setBroadcastingMode(int mode);
    int broadcastingMode();

    // Level display of the row with that source id (none: nothing), under
    // m_lock. The first marks the row inactive when disabled.
    void UpdateUvmetr(int sourceId, bool disabled);
    void UpdateUvmetr(int sourceId, int channels, int levelLeft, int levelRight, int peakLeft, int peakRight,
                      bool overloadLeft, bool overloadRight, bool mute);
    // Hands out the first such row's meters and lamps after it adapts to the
    // channel count; false, outputs untouched, without one. Caller holds m_lock.
    bool GetUvMeterById(UvMeter **left, UvMeter **right, Button **lampLeft, Button **lampRight, int channels,
                        int sourceId);
    // Below the last row: its y + 65, or 0 without rows.
    int getLastYPos();

    // Hooks of "ADD SOURCE", the auto-mix box and the headphone-monitor box.
    // ADD SOURCE adds an empty, inactive row (at most 32 rows); the auto-mix
    // box unmutes the configured rows when it goes on and tells the grabber.
    void onbtnNewSourcePressed();
    void oncheckAutoMixPressed();
    // Sends AudioPreviewSetCmd with the box's state.
    void oncheckHeadphoneMonitorPressed();

    // The rows (AudioMixerRows.cpp). Every operation taking a row index
    // ignores one outside the list. The commands go to the audio grabber,
    // synchronously, mostly under m_lock: the grabber's answers (a dropped
    // input's DisableAudioDeviceMixerCmd) come back here on the same thread.
    //
    // Refreshes the known devices; unless onlyList, adds one row per
    // configured input whose device is known, as the mix has it.
    void InitAudioDevices(bool onlyList);
    // An empty row at y with that index, its source id the lowest free one;
    // returns the source id.
    int CreateAudioLine(int y, int index);
    void AddDeviceLine(AudioCurDevice *device);
    // Refills the row's combo with the known devices: no item chosen, or the
    // device with that id ("None" when it is not known).
    void UpdateAudioDevices(int index);
    void UpdateAudioDevices(int index, std::string deviceId);
    // Shows the device in the row: its name as tip, and when select also as
    // the chosen item ("None", no item, for an unknown id).
    void SetAudioDevice(int index, std::string deviceId, bool select);
    // The row's chosen device id; empty without one or outside the list,
    // "error" for a row without a combo.
    std::string GetAudioDeviceId(int index);
    // The first known device with the id; null when none.
    AudioDevice *GetAudioDeviceById(const std::string &deviceId);
    int getSourceId(int index);
    // The lowest id from 0 up that no row uses.
    int getFreeSourceId();
    AudioMixerLine *getAudioLineBySourceId(int sourceId);
    int getSourceIdByDeviceId(const std::string &deviceId);
    AudioMixerLine *getAudioLineByDeviceId(const std::string &deviceId);
    // Whether a row other than excludedIndex (-1: none) has the device.
    bool AudioDeviceIsSelected(const std::string &deviceId, int excludedIndex);
    // How many rows other than excludedIndex have a device.
    int getCountActiveDevices(int excludedIndex);
    // Row i gets index i and y 65 x i.
    void ReindexAudioLine();
    // Deletes a row (by index, or the first showing the device) and re-fits
    // the list; sends nothing.
    void DeleteAudioLine(int index);
    void DeleteAudioLine(const std::string &deviceId);
    // Re-creates one input in the mix: the desktop audio's row if one shows
    // it, else row 0's device.
    void RestartAudioDevice();
    // Shows the desktop-audio rows muted in camera mode under auto-mix, as
    // configured otherwise; sends nothing.
    void setMuteToEffectMode();

    // What a row reports by its index: the user's choices, which the rows
    // turn into the grabber's commands.
    virtual void InterruptAutoMix();
    virtual void oncomboSourceItemSelected(int index);
    virtual void onsliderVolumeChange(int index, int position);
    virtual void oncheckMuteChange(int index, bool mute);
    virtual void oncheckMonoChange(int index, bool mono);
    // Stores the index and queues the deletion to the main thread; a second
    // press before it runs replaces the first.
    void onbtnDeletePressed(int index);
    // Deletes the row unless no other row would keep a device (a warning).
    virtual void DeleteButtonDelayDelete(int index);
    // Deletes every row under m_lock.
    void AudioLinesClear();

    // Controls, owned by the window.
    QScrollArea *m_scrollArea = nullptr;               // "AudioScrollArea"
    ScrollBar *m_scrollBar = nullptr;                  // the list's vertical bar, owned by the scroll area
    ScrollWidgetContents *m_scrollContents = nullptr;  // "AudioScrollAreaWidgetContents"
    CheckBox *m_checkMasterMute = nullptr;
    Slider *m_sliderMasterVolume = nullptr;            // vertical, 0 to 1023
    Label *m_labelMasterDb = nullptr;
    Label *m_labelMasterSliderHl = nullptr;
    Label *m_labelUvBgLeft = nullptr;
    Label *m_labelUvBgRight = nullptr;
    Button *m_btnClose = nullptr;
    Button *m_btnNewSource = nullptr;                  // "ADD SOURCE"
    CheckBox *m_checkAutoMix = nullptr;
    CheckBox *m_checkHeadphoneMonitor = nullptr;
    UvMeter *m_uvMeterLeft = nullptr;
    UvMeter *m_uvMeterRight = nullptr;
    Button *m_btnOverloadLeft = nullptr;               // enabled = lit
    Button *m_btnOverloadRight = nullptr;
    QComboBox *m_comboMonoMode = nullptr;              // item index = MonoMode

    // The rows, owned by the window, in list order; guarded by m_lock.
    std::vector<AudioMixerLine *> m_audioLines;
    Mutex m_lock;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_background;                  // the face with its captions
    double m_minVolume = 0.0;
    double m_maxVolume;                    // the root's, at construction
    bool m_mono = false;
    MonoMode m_monoMode = MONO_SUM_CLIP;   // always 0..3
    std::string m_desktopAudioId;          // filled with the device rows
    int m_broadcastingMode = 0;            // guarded by m_lock
    std::vector<AudioDevice> m_devices;    // the known devices; filled with the device rows
    EventHandler<AudioMixerWindow> m_newSourceHandler;
    EventHandler<AudioMixerWindow> m_autoMixHandler;
    EventHandler<AudioMixerWindow> m_headphoneMonitorHandler;
    Mutex m_deleteLock;
    int m_deleteIndex = -1;                // guarded by m_deleteLock; -1 none
    bool m_deleteQueued = false;           // guarded by m_deleteLock: a deletion call is on its way

    void RunPendingDelete();
    // The list's contents sized for the rows, the scroll bar from four rows on.
    void FitListToRows();
    AudioMixerLine *lineAt(int index);
    void ShowWarning(const QString &text);
};
