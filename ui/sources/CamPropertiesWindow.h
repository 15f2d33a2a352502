#pragma once
// CamPropertiesWindow: the small modal dialog in which the user picks a
// camera's capture format: a colour space, then a size within it. It only
// groups, lists and returns the capture layer's formats (shared with the
// caller); it changes nothing in the capture layer.
//
// Results: SAVE 0, CANCEL 2, the close cross 3. Escape and the window
// manager's close end it as CANCEL does (reject() is 2), so a dismissed
// dialog never reads as SAVE.
//
// Main thread only.

#include "toolkit/CustomDialog.h"
#include "toolkit/HandledEvent.h"
#include "ui/sources/MediaTypeGroups.h"

#include <QPixmap>
#include <QPoint>

class Button;
class QComboBox;

class CamPropertiesWindow : public CustomDialog
{
    Q_OBJECT
public:
    explicit CamPropertiesWindow(QWidget *parent);
    ~CamPropertiesWindow() override;

    void InitMediaTypes(const MediaTypeList &types, MediaTypePtr current);
    MediaTypePtr GetMediaType() const;
    void FillComboMediaType();

    QRect captionRect() const override;
    QPoint buttonClosePos() const { return QPoint(262, 37); }
    QSize sizeHint() const override;

    void onbtnCloseOccured();
    void onbtnSaveOccured();
    void onbtnCancelOccured();

    // Escape and the window manager's close come here.
    void reject() override;

    Button *closeButton() const { return m_btnClose; }
    Button *saveButton() const { return m_btnSave; }
    Button *cancelButton() const { return m_btnCancel; }
    QComboBox *sizeCombo() const { return m_comboMediaType; }
    QComboBox *colorSpaceCombo() const { return m_comboVideoFormat; }
    const MediaTypeGroups &mediaTypeGroups() const { return m_groups; }
    const QPixmap &background() const { return m_background; }

    enum Result { RESULT_SAVE = 0, RESULT_CANCEL = 2, RESULT_CLOSE = 3 };

public slots:
    void comboVideoFormatChanged(int index);
    void comboMediaTypeChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void DrawBackgroundTexts();
    void CreateButtons();

    QPixmap m_background;
    Button *m_btnClose = nullptr;  // owned; deleted first by the destructor
    Button *m_btnSave = nullptr;   // owned
    Button *m_btnCancel = nullptr; // owned
    MediaTypeGroups m_groups;      // the colour-space groups and their chosen sizes
    QComboBox *m_comboMediaType = nullptr;   // "Size"
    QComboBox *m_comboVideoFormat = nullptr; // "Color Space"
    EventHandler<CamPropertiesWindow> m_closeHandler{this, &CamPropertiesWindow::onbtnCloseOccured};
    EventHandler<CamPropertiesWindow> m_saveHandler{this, &CamPropertiesWindow::onbtnSaveOccured};
    EventHandler<CamPropertiesWindow> m_cancelHandler{this, &CamPropertiesWindow::onbtnCancelOccured};
};
