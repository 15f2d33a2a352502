#pragma once
// BroadcastWindow: the control bar shown while live, a frameless,
// always-on-top, translucent strip 96 pixels high across the bottom of a
// screen. Left to right: the embedded preview, the elapsed time, the
// frame-rate, bit-rate and CPU readouts over the status picture, STOP and
// MIXER (the small audio button in MIXER's place below 1280 pixels), and at
// the right end CAMERA, SCREEN, 2D MIX, 3D MIX, ZOOM OUT, ZOOM IN and
// MINIMIZE. The window builds, lays out and paints these controls and
// formats the readouts; its controller places the left-hand controls,
// attaches the button hooks and feeds the readouts and the preview through
// the public members.
//
// Thread: main thread only, except the embedded preview's setImage (see
// toolkit/PreviewWindow.h). No lock of its own.

#include "toolkit/CheckBox.h"

#include <QMainWindow>
#include <QPixmap>

class Button;
class EmbeddedButton;
class Label;
class PreviewWindow;

class BroadcastWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit BroadcastWindow(QWidget *parent);
    ~BroadcastWindow() override;

    QSize sizeHint() const override;

    void setFPS(double fps);
    void setBandWidth(int kbps);
    void setTime(int hours, int minutes, int seconds);
    void setCPU(int percent);
    // Whether the embedded preview area is in use; read only by paintEvent.
    void showPreview(bool shown);
    // Re-places the right-hand buttons for the current width, picks MIXER or
    // the audio button, keeps STOP clear of the others, and repaints.
    void correctedControlsGeometry();
    void CreateControls();

    // Members the controller reads and drives directly (main thread only).
    QPixmap m_skinFill;    // only its leftmost 8 columns are used, as a fill
    QPixmap m_skinReadout; // drawn whole; carries the readouts' captions
    PreviewWindow *m_preview = nullptr; // owned (child)
    bool m_previewShown = true;
    Label *m_lblTime = nullptr;
    Label *m_lblFps = nullptr;
    Label *m_lblBandwidth = nullptr;
    Label *m_lblCpu = nullptr;
    Label *m_lblStatus = nullptr;
    Button *m_btnStop = nullptr;
    Button *m_btnMixer = nullptr;
    EmbeddedButton *m_btnCamera = nullptr;
    EmbeddedButton *m_btn2DMix = nullptr;
    EmbeddedButton *m_btn3DMix = nullptr;
    EmbeddedButton *m_btnScreen = nullptr;
    GroupBox m_modeGroup; // one mode button checked at a time
    Button *m_btnAudio = nullptr;
    Button *m_btnZoomIn = nullptr;
    Button *m_btnZoomOut = nullptr;
    Button *m_btnMinimize = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The right-hand group, right to left from MINIMIZE, whose right edge
    // stands `margin` pixels inside the window's right edge.
    void placeRightGroup(int margin);
    // Where the bar is too narrow for the usual places, the other buttons
    // give way so that STOP stays whole and clickable.
    void keepStopClear();
};
