#pragma once
// Frameless base of the program's skinned dialogs: the subclass says where its
// caption is (captionRect(), window coordinates) and a left drag there moves
// the window, its top held just above the work area. Main thread only.

#include <QDialog>

class CustomDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CustomDialog(QWidget *parent);
    ~CustomDialog() override;

    static Qt::WindowFlags WndFlags();
    virtual QRect captionRect() const = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

    bool dragging;
    int lastGlobalY;
    int lastGlobalX;
    int dragTargetY; // the top the drag has reached, before clamping
};
