#pragma once
// SaveRecordingWindow: asks for a name under which to save a recording, or
// whether to delete it on the service. SAVE is enabled exactly while the
// name field holds text (a space counts). Escape clicks DELETE, which asks
// first; Return and Enter save a non-empty name. The window manager's close
// ends it with -1, neither save nor delete: the dialog's own reject would
// end it with 0, a save of a possibly empty name.
//
// A passive view: SaveRecordingWindowCommander binds the buttons, runs it
// and reads the name back. Built for one run and deleted after it. Main
// thread only.

#include "toolkit/CustomDialog.h"

#include <QPixmap>

class Button;
class Edit;

class SaveRecordingWindow : public CustomDialog
{
    Q_OBJECT
public:
    // What the window's close (and a quit while open) end the dialog with.
    static constexpr int kNoChoice = -1;

    explicit SaveRecordingWindow(QWidget *parent);
    ~SaveRecordingWindow() override;

    QSize sizeHint() const override;
    QRect captionRect() const override;
    void reject() override;

    QPixmap m_background;
    Button *m_btnDelete = nullptr;
    Button *m_btnSave = nullptr;
    Edit *m_editName = nullptr;

public slots:
    void onTextChanged(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};
