#pragma once
// PostToChannelWindow: asks after a live broadcast what becomes of its
// recording on the service: DELETE it, or POST it, kept as a draft or
// published now (a radio-like pair of boxes, "Publish Now" ticked at first),
// with "Notify Followers" beside them.
//
// A passive view: PostToChannelCommander binds the buttons and the boxes,
// runs it and reads it back. Escape and the window manager's close end it
// with -1, a dismissal the sender reads as keep-as-draft: the dialog's own
// reject would end it with 0, which the sender takes for DELETE. Main
// thread only.

#include "toolkit/CustomDialog.h"

#include <QPixmap>

class Button;
class CheckBox;

class PostToChannelWindow : public CustomDialog
{
    Q_OBJECT
public:
    // What Escape and the window's close end the dialog with.
    static constexpr int kDismissed = -1;

    explicit PostToChannelWindow(QWidget *parent);
    ~PostToChannelWindow() override;

    QSize sizeHint() const override;
    QRect captionRect() const override;
    void reject() override;

    QPixmap m_background;
    Button *m_btnDelete = nullptr;
    Button *m_btnPost = nullptr;
    CheckBox *m_chkNotify = nullptr;
    CheckBox *m_chkSaveDraft = nullptr;
    CheckBox *m_chkPublishNow = nullptr;

public slots:
    void RepaintAllWindow();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};
