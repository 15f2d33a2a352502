#pragma once
// The application-wide message box: a skinned, frameless, stays-on-top
// dialog sized to its title, message, optional warning/error image and check
// box, with a close button and a centred row of typed buttons. Shown modal
// (the call returns the type that closed it) or modeless (MessageWindowClose
// tells the result). Every shown box is in one registry, so CloseAll can end
// them all.
//
// Main thread only: the registry and the id counter are touched there alone.
// A modal box on a headless run or while the program quits is answered
// there (by the modal answerer when tests set one) and ended through done()
// as by a click; otherwise it runs its own modal loop. A box nobody answers
// takes the default it names, else the button that changes nothing (Cancel,
// No, Close, in that order), else it is dismissed: never its first button
// merely for being first.

#include "Control/ModelessBox.h"
#include "toolkit/Button.h"
#include "toolkit/CustomDialog.h"

#include <QPixmap>
#include <QString>

#include <vector>

class CheckBox;
class Label;

enum MessageWindowType : int {
    MWT_NONE = 0, // not shown, or dismissed (Escape, window close, CloseAll)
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
    MWT_CLOSE = 12, // also the corner button
    MWT_UPGRADE = 13,
};

enum MessageImageType : int {
    MIT_NONE = 0,
    MIT_WARNING = 1,
    MIT_ERROR = 2,
};

// The caption of a button type; null for a type without one.
const char *MessageWindowTypeCaption(MessageWindowType type);

// The buttons of one box, left to right, and the one Return presses. A box
// names that default itself; only a box whose single button is Ok or Close
// has one without being told (acknowledging loses nothing). A question
// whose Yes ends or loses something names none, or No.
class MessageBtn
{
public:
    explicit MessageBtn(MessageWindowType a) : m_buttons{a} {}
    explicit MessageBtn(std::vector<MessageWindowType> buttons) : m_buttons(std::move(buttons)) {}
    MessageBtn(MessageWindowType a, MessageWindowType b) : m_buttons{a, b} {}
    MessageBtn(MessageWindowType a, MessageWindowType b, MessageWindowType c) : m_buttons{a, b, c} {}
    MessageBtn(MessageWindowType a, MessageWindowType b, MessageWindowType c, MessageWindowType d) : m_buttons{a, b, c, d} {}
    MessageBtn(MessageWindowType a, MessageWindowType b, MessageWindowType c, MessageWindowType d, MessageWindowType e)
        : m_buttons{a, b, c, d, e}
    {
    }
    const std::vector<MessageWindowType> &buttons() const { return m_buttons; }
    // Names the button Return presses (one of the box's; MWT_NONE: none).
    MessageBtn &setDefault(MessageWindowType type)
    {
        m_default = type;
        m_named = true;
        return *this;
    }
    // The button Return presses; MWT_NONE when Return does nothing.
    MessageWindowType defaultButton() const;

private:
    std::vector<MessageWindowType> m_buttons;
    MessageWindowType m_default = MWT_NONE;
    bool m_named = false; // setDefault was called (possibly with none)
};

// A skinned button that reports its type when clicked.
class MessageWindowButton : public Button
{
    Q_OBJECT
public:
    MessageWindowButton(QWidget *parent, MessageWindowType type);
    MessageWindowType type() const { return m_type; }

signals:
    void ButtonClicked(MessageWindowType type);

public slots:
    void ButtonClickedSlot(bool checked);

private:
    MessageWindowType m_type;
};

class MessageWindow : public CustomDialog
{
    Q_OBJECT
public:
    // 0 off the main thread (logged) or while a box with the same title and
    // message is open; else as the second form.
    static int MessageShow(QString title, QString message, MessageBtn buttons, QWidget *parent = nullptr,
                           MessageImageType image = MIT_NONE, bool modal = true, QString checkText = QString());
    // Places, registers and shows a built box. Modal: the type that closed
    // it (0 when dismissed). Modeless: 0 at once.
    static int MessageShow(MessageWindow *window, bool modal);
    // The box below the toolkit asks for (SetModelessBox): shown without
    // waiting; closed runs when it ends. With an answerer set or on a
    // headless run it is answered at once, check box included.
    static void ShowModeless(const ModelessBoxRequest &request, ModelessBoxClosedFn closed);
    // Closes (as a dismissal) and deletes every registered box.
    static void CloseAll();

    // Builds a box without showing it; whoever builds it and never shows it deletes it.
    MessageWindow(QString title, QString message, MessageBtn buttons, QWidget *parent, MessageImageType image,
                  QString checkText);
    ~MessageWindow() override;

    bool getChecked() const;
    void setChecked(bool checked);
    QString Title() const;
    QString Message() const;
    int Id() const { return m_id; }
    // The typed buttons, left to right (owned by the box).
    const std::vector<MessageWindowButton *> &buttons() const { return m_buttons; }

    QRect captionRect() const override;
    // The one exit of a box: signal, hide, leave the registry, delete later.
    void done(int result) override;

    static int m_id_counter;

signals:
    void MessageWindowClose(MessageWindowType type, bool checked);

public slots:
    void btnClicked(MessageWindowType type);
    void btnCloseClicked(bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Return or Enter presses the default button the box names, and nothing
    // else: not the first button, nor the one that has the focus (Space
    // presses that). The box's buttons are no push buttons, so the dialog's
    // own default-button rule never applies.
    void keyPressEvent(QKeyEvent *event) override;

    void CreateButtons(MessageBtn &buttons);
    void CreateButton(QString caption, MessageWindowType type);

private:
    // Answers a modal box without a loop (headless or answered by tests).
    int answerWithoutLoop();
    // The typed button taken when nobody answers (see the class comment);
    // -1: none, the box is dismissed.
    int unansweredIndex() const;
    void unregister();

    QPixmap m_background;
    Label *m_title = nullptr;
    Label *m_message = nullptr;
    Button *m_close = nullptr;
    std::vector<MessageWindowButton *> m_buttons;
    CheckBox *m_checkBox = nullptr;
    QString m_checkText;
    int m_id = 0;
    MessageImageType m_image = MIT_NONE;
    bool m_closed = false; // done() has run
    MessageWindowType m_default = MWT_NONE; // what Return presses; MWT_NONE: nothing
};
