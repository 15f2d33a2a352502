#pragma once
// AudioMixerLine: one row of the mixer's source list. The row widget only
// paints the row's background; its controls (index, delete button, source
// combo, mute box, volume slider with its lit part, dB readout, one or two
// horizontal meters with overload lamps, and a hidden mono box) are its
// siblings, children of the same parent (the window's list contents),
// placed in the parent's coordinates at the row's top. The row owns and
// deletes them; it is created before them, so a parent deleting its
// children reaches the row first.
//
// The row reports every user action to its window by its index (nothing
// without a window). Changes the window programs with setVolume refresh
// the readout but are not reported as the user's, except the mute change.
//
// Main thread only; the window and the controller call it holding the
// window's lock, and the row takes none.

#include "toolkit/HandledEvent.h"

#include <QPixmap>
#include <QWidget>

class AudioMixerWindow;
class Button;
class CheckBox;
class Label;
class QComboBox;
class Slider;
class UvMeter;

class AudioMixerLine : public QWidget
{
    Q_OBJECT
public:
    // window: the mixer that hears the row's reports (another widget or
    // null: none). top: the row's y in parent, index x 65 in the window.
    AudioMixerLine(QWidget *parent, QWidget *window, int top, int index);
    ~AudioMixerLine() override;

    void CreateControls();
    void CreateHandlers();
    void repositionControls();
    // Fits the slider's lit part to the handle.
    void UpdateVolumeSlider();

    void setIndex(int top, int index);
    int index() const { return m_index; }
    void setSourceId(int id);
    int sourceId() const { return m_sourceId; }
    // Inactive: mute box and readout disabled, no lit slider part, dark meters.
    void setState(bool active);
    // Adapts the layout to one meter (1 channel) or two.
    void CheckChannels(int channels);
    int channels() const { return m_channels; }
    // Programs the slider and the mute box; see the class comment.
    void setVolume(int position, bool mute);
    void setMono(bool mono);
    double volume() const { return m_volume; }

    // The slider hook: the lit part, the readout, the gain and the report.
    void sliderVolumeUpdate();
    void onsliderVolumeChange();
    void oncheckMuteChange();
    void oncheckMonoChange();
    void onbtnDeletePressed();

public slots:
    void oncomboSourceItemSelected(int item);

public:
    QWidget *m_parent;            // parent of the row and of its controls
    AudioMixerWindow *m_window;   // null: the row reports nothing
    int m_sourceId = -1;          // the mixer channel of the row's device
    int m_deviceType = 0;         // the known device's type for a row built from the mix; else 0
    int m_index;
    int m_left = 10;              // x of the first control
    int m_top;

    Label *m_labelIndex = nullptr;
    QComboBox *m_comboSource = nullptr;   // filled by the window
    CheckBox *m_checkMute = nullptr;
    CheckBox *m_checkMono = nullptr;      // never shown
    Slider *m_sliderVolume = nullptr;     // 0 to 1023
    // Guard flags: set while setVolume programs the controls; while the row
    // (or the window) writes the mute box itself; while the window fills or
    // selects the combo.
    bool m_updating = false;
    bool m_inMuteChange = false;
    bool m_sourceBeingSet = false;
    Label *m_labelSliderHl = nullptr;
    Button *m_btnDelete = nullptr;
    Button *m_btnDb = nullptr;            // the dB readout; no hook
    UvMeter *m_uvMeterLeft = nullptr;
    UvMeter *m_uvMeterRight = nullptr;    // shown for two or more channels
    EventHandler<AudioMixerLine> m_deleteHandler;
    EventHandler<AudioMixerLine> m_muteHandler;
    EventHandler<AudioMixerLine> m_sliderHandler;
    EventHandler<AudioMixerLine> m_monoHandler;  // attached to nothing
    QPixmap m_background;
    Button *m_btnOverloadLeft = nullptr;  // enabled = lit
    Button *m_btnOverloadRight = nullptr; // shown for exactly two channels
    int m_channels = 2;
    double m_volume = 1.0;                // the last gain the user set

protected:
    void paintEvent(QPaintEvent *event) override;
};
