#pragma once
// Every modal box of the program asks through here, so that a run without a
// person (tests, CI, a headless machine) never blocks on a dialog, and so
// that the framework needs no widgets: the application installs the function
// that shows a real box. Tests set an answerer; with none set, the installed
// box is shown when there is a display, and on a headless platform, while
// the program quits (or in a program that installed no box) the answer for
// nobody (defaultButton, or unansweredCustom) is taken at once with a log
// line.

#include <QString>
#include <QStringList>
#include <functional>

// Icon and button values are those of QMessageBox, so that the installed box
// takes them as they are and callers may pass QMessageBox's own constants.
namespace modal {
enum Icon : int { NoIcon = 0, Information = 1, Warning = 2, Critical = 3, Question = 4 };
enum Button : int {
    NoButton = 0x00000000,
    Ok = 0x00000400,
    Yes = 0x00004000,
    No = 0x00010000,
    Abort = 0x00040000,
    Retry = 0x00080000,
    Ignore = 0x00100000,
    Close = 0x00200000,
    Cancel = 0x00400000,
};
} // namespace modal

struct ModalQuestion
{
    QString title;
    QString text;
    QString informativeText;
    int icon = modal::NoIcon;
    int buttons = modal::Ok; // an OR of modal::Button values
    int defaultButton = modal::Ok;
    // Where the box has custom buttons, their texts in order; the answer is
    // then the index of the chosen one rather than a standard button.
    QStringList customButtons;
    // The custom button taken when nobody answers: the box's own default,
    // else the one that changes nothing; -1 dismisses the box (never the
    // first button merely for being first).
    int unansweredCustom = -1;
    // A box with a check box: its text (empty: none) and its state. The
    // answerer may tick or clear it, as the person would before answering.
    QString checkText;
    mutable bool checked = false;
};

using ModalAnswerFn = std::function<int(const ModalQuestion &)>;

// Main thread only. An empty function restores the default behaviour.
void SetModalAnswerer(ModalAnswerFn answerer);

// The application's real box, installed once at start-up. Main thread only.
void SetModalBox(ModalAnswerFn box);

// Shows (or answers) the box; returns the chosen standard button, or the
// index of the chosen custom button. Main thread only.
int AskModal(const ModalQuestion &question);

// True while tests have set an answerer. Main thread only.
bool HasModalAnswerer();

// True on a platform that cannot show a window to a person (also without a
// GUI application object).
bool IsHeadlessPlatform();

// True where no box may be shown: on a headless platform, and once the
// program quits (a quit signal, or its display went away): its windows are
// not shown again then, and a box takes its default answer at once. Main
// thread only.
bool NobodyToAsk();
