#pragma once
// A message box that code below the UI toolkit opens without waiting for it
// (the measure node's memory warning, for one). The toolkit installs the
// function that shows its MessageWindow; buttons, image and answers are
// MessageWindowType and MessageImageType numbers, so that the framework
// needs no widgets. A box answered without a person (tests, headless runs)
// goes through the modal answerer like every other box.

#include <QString>

#include <functional>
#include <vector>

// The MessageWindowType and MessageImageType numbers callers below the
// toolkit use; the toolkit checks them against its own enums.
namespace msgbox {
enum Type : int { None = 0, Ok = 1, Close = 12 };
enum Image : int { NoImage = 0, WarningImage = 1 };
} // namespace msgbox

struct ModelessBoxRequest
{
    QString title;
    QString text;
    std::vector<int> buttons; // msgbox::Type values, left to right
    int image = msgbox::NoImage;
    QString checkText; // empty: no check box
    bool checked = false;
};

// type: the button that closed the box, msgbox::None for a dismissal;
// checked: the check box's state then.
using ModelessBoxClosedFn = std::function<void(int type, bool checked)>;
using ModelessBoxFn = std::function<void(const ModelessBoxRequest &, ModelessBoxClosedFn)>;

// Installed once by the program; an empty function removes it. Main thread
// only.
void SetModelessBox(ModelessBoxFn show);

// Opens the box and returns; closed runs once on the main thread when the
// box ends. Without an installed box (a program or test without the
// toolkit) the box is answered at once through AskModal, whose answer is the
// index of a button (anything else is a dismissal), and closed runs before
// this returns. Main thread only.
void ShowModelessBox(const ModelessBoxRequest &request, ModelessBoxClosedFn closed);
