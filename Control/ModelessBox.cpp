#include "Control/ModelessBox.h"

#include "Control/DebugLog.h"
#include "Control/ModalAnswerer.h"

namespace {

ModelessBoxFn &Installed()
{
    static ModelessBoxFn fn; // main thread only
    return fn;
}

} // namespace

void SetModelessBox(ModelessBoxFn show)
{
    Installed() = std::move(show);
}

void ShowModelessBox(const ModelessBoxRequest &r, ModelessBoxClosedFn closed)
{
    if (Installed()) {
        Installed()(r, std::move(closed));
        return;
    }
    ModalQuestion q;
    q.title = r.title;
    q.text = r.text;
    q.icon = r.image == msgbox::WarningImage ? modal::Warning : modal::NoIcon;
    for (int type : r.buttons)
        q.customButtons << QString::number(type);
    // Acknowledging loses nothing: a lone Ok or Close is taken when nobody
    // answers; any other box is dismissed.
    if (r.buttons.size() == 1 && (r.buttons[0] == msgbox::Ok || r.buttons[0] == msgbox::Close))
        q.unansweredCustom = 0;
    q.checkText = r.checkText;
    q.checked = r.checked;
    const int index = AskModal(q);
    const int type = index >= 0 && index < int(r.buttons.size()) ? r.buttons[size_t(index)] : int(msgbox::None);
    if (closed)
        closed(type, q.checked);
}
