/*
 * Shows a message box through AskModal, turning the caller's button kinds into caption strings and
 * the chosen index back into a button kind. A static set of open title-and-text keys keeps two
 * identical boxes from being open at the same time.
 */
#include "app/placeholders/MessageWindow.h"

#include "Control/DebugLog.h"
#include "Control/ModalAnswerer.h"
#include "Control/MsgHandler.h"

#include <QSet>

const char *MessageWindowTypeCaption(MessageWindowType type)
{
    // Indexed by the MessageWindowType value, so the order must follow the enum; a value outside
    // the table gives the empty caption.
    static const char *const captions[] = {"",      "Ok",       "Yes",    "No",    "Cancel",    "Retry",  "Abort",
                                           "Ignore", "Continue", "Always", "Never", "Try again", "Close", "Upgrade"};
    const int i = int(type);
    return i >= 0 && i < int(sizeof captions / sizeof *captions) ? captions[i] : "";
}

int MessageWindow::MessageShow(const QString &title, const QString &message, const MessageBtn &buttons, QWidget *,
                               MessageImageType image, bool, const QString &)
{
    if (!IsMainThread()) {
        DebugLog("MessageWindow:: **ERROR** cant show message box from not main thread");
        return MWT_NONE;
    }
    static QSet<QString> open; // main thread only
    // The newline keeps title "ab" with text "c" apart from title "a" with text "bc".
    const QString key = title + QLatin1Char('\n') + message;
    if (open.contains(key))
        return MWT_NONE;
    open.insert(key);

    ModalQuestion q;
    q.title = title;
    q.text = message;
    q.icon = image == MIT_WARNING ? modal::Warning : image == MIT_ERROR ? modal::Critical : modal::NoIcon;
    for (MessageWindowType t : buttons.buttons())
        q.customButtons << QString::fromLatin1(MessageWindowTypeCaption(t));
    // AskModal blocks until the box closes; only then is the key removed, so the same box can be
    // shown again later.
    const int index = AskModal(q);
    open.remove(key);
    const auto &list = buttons.buttons();
    if (index >= 0 && index < int(list.size()))
        return list[size_t(index)];
    // An index outside the list, such as -1, answers the last button, or MWT_NONE for an empty
    // list.
    return list.empty() ? MWT_NONE : list.back();
}
