#pragma once
// Stand-in for the application's message box until the skinned widgets
// exist: the same button kinds and rules (main thread only, one box per
// title and text at a time), shown through the modal answerer.

#include <QString>
#include <QWidget>
#include <vector>

enum MessageWindowType {
    MWT_NONE = 0,
    MWT_OK = 1,
    MWT_YES = 2,
    MWT_NO = 3,
    MWT_CANCEL = 4,
    MWT_RETRY = 5,
    MWT_ABORT = 6,
    MWT_IGNORE = 7,
    MWT_CONTINUE = 8,
    MWT_ALWAYS = 9,
    MWT_NEVER = 10,
    MWT_TRY_AGAIN = 11,
    MWT_CLOSE = 12,
    MWT_UPGRADE = 13,
};

enum MessageImageType {
    MIT_NONE = 0,
    MIT_WARNING = 1,
    MIT_ERROR = 2,
};

class MessageBtn
{
public:
    explicit MessageBtn(MessageWindowType a) : m_buttons{a} {}
    MessageBtn(MessageWindowType a, MessageWindowType b) : m_buttons{a, b} {}
    const std::vector<MessageWindowType> &buttons() const { return m_buttons; }

private:
    std::vector<MessageWindowType> m_buttons;
};

class MessageWindow
{
public:
    // Returns the button that closed the box, MWT_NONE when it was not shown
    // (off the main thread, or the same box already open); closing the box
    // without a button answers its last button.
    static int MessageShow(const QString &title, const QString &message, const MessageBtn &buttons,
                           QWidget *parent = nullptr, MessageImageType image = MIT_NONE, bool modal = true,
                           const QString &checkBoxText = QString());
};

const char *MessageWindowTypeCaption(MessageWindowType type);
