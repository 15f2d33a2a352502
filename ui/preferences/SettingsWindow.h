#pragma once
// SettingsWindow: the widget tree of the Preferences dialog, a frameless
// skinned dialog of 566 x 447 with five tabs, close and about buttons,
// SAVE and CANCEL, and six pages of controls of which one shows at a time.
//
// A passive view. Every control is built once, hidden, at construction;
// every static caption, unit, plate and rule is rendered once into one
// background per page. Switching pages swaps the painted background and
// shows or hides that page's controls. On the DESKTOP page a small preview
// picture carries overlays that follow three check boxes. SettingsCommander
// owns the window, connects the controls' signals, fills and reads the
// controls (they are public for that) and switches the pages; the window
// itself emits nothing, writes no setting and raises none of its hooks.
//
// The 3D live page is built in full but no tab leads to it. The hidden
// controls belong to no page and are never shown.
//
// Main thread only; no locks.

#include "toolkit/CustomDialog.h"

#include <QImage>
#include <QPixmap>
#include <QString>

#include <vector>

class Button;
class CheckBox;
class Edit;
class EditHotKey;
class EmbeddedButton;
class GroupBox;
class HandledEvent;
class Label;
class QComboBox;
class QDoubleValidator;
class QIntValidator;
class QLineEdit;
class Slider;
class TextStyle;

class SettingsWindow : public CustomDialog
{
    Q_OBJECT
public:
    enum ControlPage {
        PAGE_NONE = 0, // nothing shown yet
        PAGE_GENERAL = 1,
        PAGE_VIDEO = 2,
        PAGE_AUDIO = 3,
        PAGE_DESKTOP = 4,
        PAGE_HOTKEYS = 5,
        PAGE_3D_LIVE = 6, // no tab leads here
    };
    static constexpr int kPageCount = 6;
    static constexpr int kHotKeyRows = 10;
    // The translated name of a HOTKEYS row, as the page shows it.
    static QString HotKeyRowName(int row);

    explicit SettingsWindow(QWidget *parent);
    ~SettingsWindow() override;

    QSize sizeHint() const override;

    // Same page: nothing, not even a repaint. Otherwise hides the current
    // page, makes the requested one current and shows it.
    void switchToPage(ControlPage page);
    // Pages 1 to 6 paint their background and show their controls; any
    // value repaints. Other values leave background and controls alone.
    void showPage(ControlPage page);
    // Pages 1 to 6 hide their controls; other values do nothing.
    void hidePage(ControlPage page);

    QRect captionRect() const override;
    QPoint buttonClosePos() const;
    QPoint buttonAboutPos() const;

    // A hidden check box at (x, y) with the shared images and the caption in
    // style, added to page when one is given.
    CheckBox *CreateGenericCheckBox(int x, int y, QString caption, std::vector<QWidget *> *page, const TextStyle *style);

    // The construction steps, called by the constructor only.
    void CreateTabs();
    void CreateLabels();
    void CreateButtons();
    void CreateEdits();
    void CreateCheckBoxes();
    void CreateSliders();
    void CreateComboBoxes();
    void DrawBackgroundLabels();

    // Page state and backgrounds; index 0 is page 1.
    QPixmap m_pageBackground[kPageCount];
    QPixmap *m_currentBackground = nullptr; // one of the six
    std::vector<QWidget *> m_pageControls[kPageCount];
    ControlPage m_currentPage = PAGE_NONE;

    // The x of the 3D layout combo: its caption's rendered width plus 50.
    int m_3DLayoutCaptionWidth = 0;

    // Validators, owned: frame rate 2.0-60.0 (on the frame rate combo's
    // field), keyframes 1-300 (on the keyframe edit); the bitrate one
    // (32-10000) the controller puts on the video bitrate edit or not.
    QDoubleValidator *m_frameRateValidator = nullptr;
    QIntValidator *m_bitrateValidator = nullptr;
    QIntValidator *m_keyframeValidator = nullptr;

    // The DESKTOP preview's overlays.
    QPixmap m_highlightOverlay; // 48 x 48, while "Highlight mouse" is checked
    QPixmap m_cursorOverlay;    // 32 x 32, while "Show mouse" is checked
    QPixmap m_cameraOverlay;    // 21 x 16, while "Show preview" is checked

    // The window's own hooks, not owned; the controller sets them and the
    // window never raises them.
    HandledEvent *m_mouseClickEvent = nullptr;
    HandledEvent *m_mouseMoveEvent = nullptr;
    HandledEvent *m_showEvent = nullptr;
    HandledEvent *m_hideEvent = nullptr;
    HandledEvent *m_webviewEvent = nullptr;
    HandledEvent *m_activateEvent = nullptr;
    HandledEvent *m_deactivateEvent = nullptr;

    // Frame: always visible.
    GroupBox *m_grpTabs = nullptr; // no Qt parent; owned
    EmbeddedButton *m_btnTabGeneral = nullptr;
    EmbeddedButton *m_btnTabVideo = nullptr;
    EmbeddedButton *m_btnTabAudio = nullptr;
    EmbeddedButton *m_btnTabDesktop = nullptr;
    EmbeddedButton *m_btnTabHotkeys = nullptr;
    EmbeddedButton *m_btnTab3DLive = nullptr; // never created
    Button *m_btnClose = nullptr;
    Button *m_btnAbout = nullptr;
    Button *m_btnSave = nullptr;
    Button *m_btnCancel = nullptr;

    // Page 1, TOLVANE.
    CheckBox *m_checkRemoveDelay = nullptr;

    // Page 2, VIDEO.
    QComboBox *m_comboVideoSource = nullptr;
    Button *m_btnVideoSettings = nullptr;
    Button *m_btnVideoCropping = nullptr;
    Button *m_btnVideoInputs = nullptr;
    Label *m_labelH264Advanced = nullptr;
    QComboBox *m_comboInputAspect = nullptr;
    Edit *m_editOutputX = nullptr;
    Edit *m_editOutputY = nullptr;
    CheckBox *m_checkLockRatio = nullptr;
    Button *m_btnCopySource = nullptr;
    QComboBox *m_comboAspectRatio = nullptr;
    CheckBox *m_checkCropToMatch = nullptr;
    QComboBox *m_comboVideoTargetFrameRate = nullptr; // editable
    CheckBox *m_checkDeviceRate = nullptr;
    QLineEdit *m_editVideoTargetBitrate = nullptr;
    QLineEdit *m_editKeyframeInterval = nullptr;
    CheckBox *m_checkColorCorrection = nullptr;
    Button *m_btnSaveLogs = nullptr;

    // Page 3, AUDIO.
    QComboBox *m_comboAudioTargetBitrate = nullptr;
    QComboBox *m_comboAudioSamplingRate = nullptr;
    QComboBox *m_comboAudioChannels = nullptr;
    Button *m_btnAudioMixerSpawner = nullptr;

    // Page 4, DESKTOP.
    CheckBox *m_checkShowMouse = nullptr;
    CheckBox *m_checkShowPreview = nullptr;
    CheckBox *m_checkSeparateWindow = nullptr;
    CheckBox *m_checkHighlightMouse = nullptr;
    Edit *m_editHighlightMouse = nullptr;
    CheckBox *m_checkMinimizeWindow = nullptr;
    CheckBox *m_checkAlwaysOnTop = nullptr;
    CheckBox *m_checkNoQualitySuggestions = nullptr;
    CheckBox *m_checkLanguage = nullptr;
    QComboBox *m_comboLanguage = nullptr;
    CheckBox *m_checkSaveVideoToFile = nullptr;
    Button *m_btnChooseRecordingLocation = nullptr;
    CheckBox *m_checkOnlyHighestQuality = nullptr;
    Label *m_labelBackgroundFile = nullptr;
    Button *m_btnLoadBackground = nullptr;
    Button *m_btnRemoveBackground = nullptr;
    Button *m_btnClearCache = nullptr;
    CheckBox *m_checkSecondMonitor = nullptr;
    CheckBox *m_checkRestartStream = nullptr;
    Edit *m_editRestartStreamInterval = nullptr;
    QComboBox *m_comboRenderMethod = nullptr;

    // Page 5, HOTKEYS, in row order: Broadcast Start, Broadcast Stop, Zoom
    // in, Zoom out, Camera, 3D mix, 2D mix, Capture, Minimize, Green Brackets.
    EditHotKey *m_editHotKey[kHotKeyRows] = {};

    // Page 6, 3D live.
    CheckBox *m_checkEnable3D = nullptr;
    Label *m_label3DHelp = nullptr;
    QComboBox *m_combo3DLayout = nullptr;

    // Hidden: in no page, never shown.
    CheckBox *m_checkAllowSpiking = nullptr;
    QComboBox *m_comboDeinterlacing = nullptr;
    CheckBox *m_checkUseLogServer = nullptr;
    Slider *m_sliderCameraAudio = nullptr;
    Slider *m_sliderScreenAudio = nullptr;
    CheckBox *m_checkMute = nullptr;
    CheckBox *m_checkScreenAudio = nullptr;
    CheckBox *m_checkAutoMix = nullptr;
    CheckBox *m_checkSlowMode = nullptr;
    CheckBox *m_checkHardwareAcceleration = nullptr;
    Edit *m_editMeterCalibration = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::vector<QWidget *> *pageList(ControlPage page);
    Button *PushButton(int x, int y, const QString &caption, std::vector<QWidget *> *page);
    QComboBox *Combo(const QRect &place, int maxVisible, std::vector<QWidget *> *page);
};
