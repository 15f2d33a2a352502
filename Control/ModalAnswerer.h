#pragma once
// Every modal box of the program asks through here, so that a run without a
// person (tests, CI, a headless machine) never blocks on a dialog. Tests set
// an answerer; with none set, a real box is shown when there is a display,
// and on a headless platform the box's default button is taken at once with
// a log line.

#include <QMessageBox>
#include <QString>
#include <functional>

struct ModalQuestion
{
    QString title;
    QString text;
    QString informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
    // Where the box has custom buttons, their texts in order; the answer is
    // then QMessageBox::StandardButton(index) rather than a standard button.
    QStringList customButtons;
};

using ModalAnswerFn = std::function<int(const ModalQuestion &)>;

// Main thread only. An empty function restores the default behaviour.
void SetModalAnswerer(ModalAnswerFn answerer);

// Shows (or answers) the box; returns the chosen standard button, or the
// index of the chosen custom button. Main thread only.
int AskModal(const ModalQuestion &question);

// True on a platform that cannot show a window to a person.
bool IsHeadlessPlatform();
