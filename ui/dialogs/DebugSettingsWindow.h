#pragma once
// DebugSettingsWindow: the developer settings dialog, opened only from the
// about dialog's hidden key sequence. It edits nine global settings: the two
// fixed publishing points, the frame limit, the debug image folder, the
// capture start drop count and four switches. Building it reads them,
// writing the default of every missing key at once (so defaults stay even
// after CANCEL); SAVE writes all nine back and closes; CANCEL and the close
// button write nothing.
//
// Secrets: the two points are read and written only through the settings
// store's secret accessors; they are shown in the clear here and nowhere
// else, and never logged.
//
// Built, run modally and destroyed by its caller. Main thread only.

#include "toolkit/CustomDialog.h"
#include "toolkit/HandledEvent.h"

#include <QPixmap>

class Button;
class CheckBox;
class Edit;

class DebugSettingsWindow : public CustomDialog
{
    Q_OBJECT
public:
    explicit DebugSettingsWindow(QWidget *parent);
    ~DebugSettingsWindow() override;

    void onbtnSaveOccured();
    void onbtnCancelOccured();
    void onbtnCloseOccured();

    QPoint buttonClosePos() const { return QPoint(m_background.width() - 54, 35); }
    QRect captionRect() const override;
    QSize sizeHint() const override;

    QPixmap m_background;
    Button *m_btnClose = nullptr;
    Button *m_btnSave = nullptr;
    Button *m_btnCancel = nullptr;
    Edit *m_editPrimaryPoint = nullptr;
    Edit *m_editBackupPoint = nullptr;
    Edit *m_editFrameLimit = nullptr;
    Edit *m_editImageFolder = nullptr;
    Edit *m_editDropCount = nullptr;
    CheckBox *m_chkCrashItem = nullptr;
    CheckBox *m_chkRestart = nullptr;
    CheckBox *m_chkStatistics = nullptr;
    CheckBox *m_chkMixerDebug = nullptr;
    EventHandler<DebugSettingsWindow> m_closeHandler;
    EventHandler<DebugSettingsWindow> m_saveHandler;
    EventHandler<DebugSettingsWindow> m_cancelHandler;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void PaintFace();
    void CreateEdits();
    void CreateCheckBoxes();
    void CreateButtons();
};
