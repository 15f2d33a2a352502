#pragma once
// The image-skinned slider: like ScrollBar it paints through a style sheet
// built from its measured images. While its carriage is held it snaps to a
// value within a range; the owner hears of every value change through a
// hook it does not own. Main thread only.

#include "toolkit/HandledEvent.h"

#include <QSlider>
#include <QString>

class Slider : public QSlider
{
    Q_OBJECT
public:
    Slider(Qt::Orientation orientation, QWidget *parent);
    ~Slider() override;

    void setBackgroundImage(QString path);
    // Shown: the first at rest, the third while held, the fourth while disabled.
    void setCarriageImage(QString first, QString second, QString third, QString fourth);
    // Range 0 turns snapping off.
    void setSnap(int value, int range);
    void updateStyle();
    QString styleText() const;
    void setImage(QString path, QString *slot);

    HandledEvent *changedEvent = nullptr; // runs after every value change; not owned

public slots:
    void onCarriagePressed();
    void onCarriageReleased();
    void onValueChanged(int value);

protected:
    void changeEvent(QEvent *event) override;

private:
    int m_backgroundLength = 0;
    int m_carriageLength = 0;
    int m_snapValue = 0;
    int m_snapRange = 0;
    bool m_held = false;
    QString m_background;
    QString m_currentCarriage;
    QString m_carriage[4];
};
