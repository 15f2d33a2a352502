#pragma once
// DeviceConfigWnd: the dialog in which the user sets up a capture card: its
// video inputs (each with its formats) and audio inputs (embedded ones with
// a channel pair) as two scrolling lists of rows, a small live preview and
// two vertical level meters. Choosing a row applies it to the device at once
// and restarts the capture, so the preview and meters show the result; the
// window stores nothing. Its controller owns it, feeds the preview and the
// meters, binds the three buttons and decides what is kept.
//
// DeviceConfScrollWidgetContents: the content widget of each list; it paints
// the list background behind the rows and grows with them.
//
// Threads: main thread, except setImage, which the controller calls on the
// device's capture thread; it touches only the preview, which copies under
// its own lock and repaints through a posted request.
//
// The window keeps the device's configurator and the capture manager by
// shared handles until the next SetCaptureDevice or its destruction, so a
// card unplugged meanwhile only makes later activations fail.

#include "capture/CaptureDevBase.h"
#include "toolkit/CustomDialog.h"

#include <QPixmap>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class Button;
class CaptureManager;
class DeviceConfInputItemWidget;
class Label;
class PreviewWindow;
class QScrollArea;
class ScrollBar;
class UvMeter;

class DeviceConfScrollWidgetContents : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceConfScrollWidgetContents(QWidget *parent);
    ~DeviceConfScrollWidgetContents() override;

    // A resource image; stretched to height (middle rows repeated) when it is
    // lower. The widget takes the image's size and keeps its place.
    void setBackgroundImage(QString path, int height);
    const QPixmap &background() const { return m_background; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_background;
};

class DeviceConfigWnd : public CustomDialog
{
    Q_OBJECT
public:
    explicit DeviceConfigWnd(QWidget *parent);
    ~DeviceConfigWnd() override;

    // The selected device must have a configurator (capture cards do).
    void SetCaptureDevice(std::shared_ptr<CaptureManager> manager);
    // Fits the preview to the format's shape inside its 84 x 64 frame.
    void SetPreviewAspect(int width, int height);
    // Any thread: handed to the preview unchanged.
    void setImage(char *data, int width, int height, int bitsPerPixel, bool bottomUp, bool opaque, int resizeFlags);

    enum Result { RESULT_FINISH = 0, RESULT_CANCEL = 2, RESULT_CLOSE = 3 };

    // Escape and the window manager's close end the window as CANCEL does:
    // QDialog's own reject gives 0, which reads as FINISH.
    void reject() override;

    QPoint buttonClosePos() const { return QPoint(670, 30); }
    QRect captionRect() const override;
    QSize sizeHint() const override;

    void UpdateVideoInputList();
    void UpdateAudioInputList();
    void ClearVideoInputList();
    void ClearAudioInputList();
    DeviceConfInputItemWidget *AddVideoInput(const SVideoInputInfo &input, bool selected);
    DeviceConfInputItemWidget *AddAudioInput(const SAudioInputInfo &input, bool selected);

    // Read by the controller.
    UvMeter *leftMeter() const { return m_uvMeterLeft; }
    UvMeter *rightMeter() const { return m_uvMeterRight; }
    PreviewWindow *preview() const { return m_preview; }
    Button *closeButton() const { return m_btnClose; }
    Button *cancelButton() const { return m_btnCancel; }
    Button *finishButton() const { return m_btnFinish; }

    const std::vector<DeviceConfInputItemWidget *> &videoRows() const { return m_videoItems; }
    const std::vector<DeviceConfInputItemWidget *> &audioRows() const { return m_audioItems; }
    QScrollArea *videoList() const { return m_videoScrollArea; }
    QScrollArea *audioList() const { return m_audioScrollArea; }
    DeviceConfScrollWidgetContents *videoContents() const { return m_videoContents; }
    DeviceConfScrollWidgetContents *audioContents() const { return m_audioContents; }
    Label *heading() const { return m_lblHeading; }
    Label *videoInputName() const { return m_lblVideoInputName; }
    Label *audioInputName() const { return m_lblAudioInputName; }
    Label *leftMeterFrame() const { return m_lblUvBgLeft; }
    Label *rightMeterFrame() const { return m_lblUvBgRight; }
    int64_t activeVideoInputId() const { return m_activeVideoInputId; }
    int64_t activeAudioInputId() const { return m_activeAudioInputId; }
    const QPixmap &background() const { return m_background; }

public slots:
    void videoInputChecked(DeviceConfInputItemWidget *item);
    void audioInputChecked(DeviceConfInputItemWidget *item);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void DrawBackgroundTexts();
    // One list: the area "ScrollArea" with the skinned bar and its contents.
    QScrollArea *CreateList(const QRect &at, DeviceConfScrollWidgetContents *&contents);
    void CreateButtons();
    void CreateMeters();
    void ClearRows(std::vector<DeviceConfInputItemWidget *> &rows, DeviceConfScrollWidgetContents *contents,
                   int &nextPosition);
    // A new row at its list's next position, which then advances.
    template <class Input>
    DeviceConfInputItemWidget *AddRow(const Input &input, bool selected, DeviceConfScrollWidgetContents *contents,
                                      int &nextPosition, std::vector<DeviceConfInputItemWidget *> &rows,
                                      void (DeviceConfigWnd::*onChecked)(DeviceConfInputItemWidget *));
    // The recorder's inputs and formats are shown but cannot be changed.
    bool RowsLocked();

    QPixmap m_background;
    std::shared_ptr<CaptureDevConfiguratorBase> m_configurator;
    std::shared_ptr<CaptureManager> m_captureManager;
    int m_nextVideoItemPos = 0;
    int m_nextAudioItemPos = 0;
    std::vector<DeviceConfInputItemWidget *> m_videoItems; // children of m_videoContents
    std::vector<DeviceConfInputItemWidget *> m_audioItems; // children of m_audioContents
    QScrollArea *m_videoScrollArea = nullptr;
    DeviceConfScrollWidgetContents *m_videoContents = nullptr;
    QScrollArea *m_audioScrollArea = nullptr;
    DeviceConfScrollWidgetContents *m_audioContents = nullptr;
    Label *m_lblHeading = nullptr;
    Label *m_lblVideoInputName = nullptr;
    Label *m_lblAudioInputName = nullptr;
    Label *m_lblUvBgLeft = nullptr;
    Label *m_lblUvBgRight = nullptr;
    int64_t m_activeVideoInputId = -1;
    int64_t m_activeAudioInputId = -1;
    PreviewWindow *m_preview = nullptr;
    Button *m_btnClose = nullptr;
    Button *m_btnCancel = nullptr;
    Button *m_btnFinish = nullptr;
    UvMeter *m_uvMeterLeft = nullptr;
    UvMeter *m_uvMeterRight = nullptr;
};
