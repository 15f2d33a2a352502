#pragma once
// Ordinary Qt combo boxes that take their look from the style sheets in the
// resources (":/res/transp/qss/"), on one shared "Windows" style made when
// first needed after the application object exists. A plain box's name
// ends in an ellipsis where it would run under the arrow. QComboBoxRightIcon
// paints the current item's icon at the right end of its text field.
// Main thread only; the caller owns a box through its Qt parent.

#include <QComboBox>

class QStyle;

class QComboBoxRightIcon : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *event) override;
};

QComboBox *ComboBoxCreateWithStyle(QWidget *parent, bool editable);
QComboBoxRightIcon *ComboBoxCreateWithStyleBigRight(QWidget *parent, bool editable);

// The shared style of the factories' boxes (created on first use, freed
// when the application object goes).
QStyle *comboWindowsStyle();

// A resource's text as Latin-1; nothing for a file that cannot be opened.
QString ReadStyleSheet(const QString &path);
