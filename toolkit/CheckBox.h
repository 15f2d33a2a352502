#pragma once
// The image check box: six images (checked or unchecked, each normal, hover
// and disabled), the Qt text beside them and an optional caption image over
// them. Any mouse button released with the cursor inside toggles it; every
// change of state reaches the changed hook. Main thread only.

#include "toolkit/HandledEvent.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QImage>

#include <string>

class TextStyle;

class CheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit CheckBox(QWidget *parent);
    ~CheckBox() override;

    void setImages(std::string checkedNormal, std::string checkedHover, std::string checkedDisabled,
                   std::string uncheckedNormal, std::string uncheckedHover, std::string uncheckedDisabled);
    // Nine-slices all six images to width x height (6-pixel borders).
    void ScaleImages(int width, int height);
    // x or y -1 centres the text right of left and below top.
    void DrawImageText(QString text, int x, int y, int left, int top, int size, QString family, bool italic,
                       bool bold, unsigned int color, bool shadow);
    void DrawImageIcon(QString path, int x, int y);
    void setTextStyled(QString text, const TextStyle *style);
    void setTextImage(QImage image);
    void setTextImage(std::string path);
    void setChangedEvent(HandledEvent *hook);
    // Grows the widget to its images, text and caption; never shrinks it.
    void updateGeometry();

    QSize sizeHint() const override;

public slots:
    void slotStateChanged(int state);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QImage *allImages(int i);

    HandledEvent *m_changed = nullptr; // not owned
    QImage *m_caption = nullptr;       // owned
    QImage m_checkedNormal;
    QImage m_checkedHover;
    QImage m_checkedDisabled;
    QImage m_uncheckedNormal;
    QImage m_uncheckedHover;
    QImage m_uncheckedDisabled;
    QImage *m_current = nullptr; // one of the six
};

// Groups buttons that act together (one checked at a time).
class GroupBox : public QButtonGroup
{
    Q_OBJECT
public:
    GroupBox();
};
