/*
 * Implements the skinned message box and the rules for showing it. The constructor sizes the
 * window from the measured title, message and check-box caption, then places the labels, the icon,
 * the close button and one button for each captioned type. Every box shown is kept in a file-local
 * registry, which drops a new box with the same title and message and lets CloseAll end whatever
 * is left at exit. done() is the single way a box ends: it emits MessageWindowClose, leaves the
 * registry and schedules deletion. When nobody can click, answerWithoutLoop gets the answer from
 * AskModal, and done() ends the box as a click would.
 */
#include "toolkit/MessageWindow.h"

#include "Control/DebugLog.h"
#include "Control/ModalAnswerer.h"
#include "Control/ModelessBox.h"
#include "Control/MsgHandler.h"
#include "Control/RootTarget.h"
#include "Control/commands/WindowCommands.h"
#include "tools/TextStyle.h"
#include "tools/TranslateConst.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Label.h"
#include "toolkit/WindowImages.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

// Gives each box a distinct id; unregister finds a box in the registry by this id.
int MessageWindow::m_id_counter = 0;

// The enum values and the msgbox constants must match, because values are cast between the two
// types.
static_assert(int(MWT_NONE) == msgbox::None && int(MWT_OK) == msgbox::Ok && int(MWT_CLOSE) == msgbox::Close);
static_assert(int(MIT_NONE) == msgbox::NoImage && int(MIT_WARNING) == msgbox::WarningImage);

namespace {

// The boxes shown, in the order they were shown; not owned. Main thread only.
std::vector<MessageWindow *> &Registry()
{
    static std::vector<MessageWindow *> registry;
    return registry;
}

// Boxes still open when the application object goes are closed while
// closing and deleting a widget is still safe.
void CloseLeftBoxes()
{
    MessageWindow::CloseAll();
}

void EnsureExitCleanup()
{
    // Installed once per process. Qt runs post routines when the application object is destroyed.
    static bool installed = false;
    if (!installed) {
        qAddPostRoutine(CloseLeftBoxes);
        installed = true;
    }
}

} // namespace

const char *MessageWindowTypeCaption(MessageWindowType type)
{
    // Linear search. A type not listed, such as MWT_NONE, gives nullptr, and CreateButtons makes
    // no button for it.
    static const std::pair<MessageWindowType, const char *> captions[] = {
        {MWT_OK, "Ok"},         {MWT_YES, "Yes"},       {MWT_NO, "No"},         {MWT_CANCEL, "Cancel"},
        {MWT_RETRY, "Retry"},   {MWT_ABORT, "Abort"},   {MWT_IGNORE, "Ignore"}, {MWT_CONTINUE, "Continue"},
        {MWT_ALWAYS, "Always"}, {MWT_NEVER, "Never"},   {MWT_TRY_AGAIN, "Try again"},
        {MWT_CLOSE, "Close"},   {MWT_UPGRADE, "Upgrade"},
    };
    for (const auto &c : captions)
        if (c.first == type)
            return c.second;
    return nullptr;
}

MessageWindowType MessageBtn::defaultButton() const
{
    // A named default counts only when it is one of the buttons. Otherwise a lone Ok or Close is
    // the default. Example: {Ok} gives MWT_OK, while {Yes, No} gives MWT_NONE.
    if (m_named)
        return std::find(m_buttons.begin(), m_buttons.end(), m_default) != m_buttons.end() ? m_default : MWT_NONE;
    if (m_buttons.size() == 1 && (m_buttons[0] == MWT_OK || m_buttons[0] == MWT_CLOSE))
        return m_buttons[0];
    return MWT_NONE;
}

MessageWindowButton::MessageWindowButton(QWidget *parent, MessageWindowType type)
    : Button(parent)
    , m_type(type)
{
    connect(this, &QAbstractButton::clicked, this, &MessageWindowButton::ButtonClickedSlot);
}

void MessageWindowButton::ButtonClickedSlot(bool)
{
    emit ButtonClicked(m_type);
}

MessageWindow::MessageWindow(QString title, QString message, MessageBtn buttons, QWidget *parent,
                             MessageImageType image, QString checkText)
    : CustomDialog(parent)
    , m_id(m_id_counter++)
    , m_image(image)
    , m_default(buttons.defaultButton())
{
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setBold(true);
    titleFont.setPixelSize(16);
    QFont textFont(QStringLiteral("Arial"));
    textFont.setWeight(QFont::Normal);
    textFont.setPixelSize(12);

    // Measured in a 260x60 box with no wrapping. The returned rect grows past it as the text
    // needs, and the width is then clamped to 260..620. Example: 400 stays 400, 700 becomes 620,
    // 100 becomes 260.
    const QRect titleBox = QFontMetrics(titleFont).boundingRect(QRect(0, 0, 260, 60), 0, title);
    const int titleHeight = title.isEmpty() ? 0 : titleBox.height() + 8;
    int baseWidth = std::max(std::min(titleBox.width(), 620), 260);

    int checkHeight = 0;
    if (!checkText.isEmpty()) {
        const QImage caption = TextStyle::style_check_box_gray.GenerateTextImage(checkText);
        baseWidth = std::max(baseWidth, caption.width());
        checkHeight = caption.height() + 4;
    }

    // Allows 2 px per character, clamped to 620 and never below baseWidth. Example: with baseWidth
    // 260, 100 characters give 260, 200 give 400 and 500 give 620.
    const int wrapWidth = std::max(std::min(2 * int(message.size()), 620), baseWidth);
    const QRect textBox = QFontMetrics(textFont).boundingRect(QRect(0, 0, wrapWidth, 640), Qt::TextWordWrap, message);
    const int contentWidth = std::max(baseWidth, textBox.width());
    // At least 16, so an empty message still gets one line of space.
    const int textHeight = std::max(textBox.height(), 16);

    QImage picture;
    if (image == MIT_WARNING)
        picture = QImage(QStringLiteral(":/res/transp/Icon/Warning.png"));
    else if (image == MIT_ERROR)
        picture = QImage(QStringLiteral(":/res/transp/Icon/Error.png"));
    // The icon adds its width plus a 12 px gap; the labels shift right by the same amount.
    const int imageWidth = picture.isNull() ? 0 : picture.width() + 12;

    // Example: content width 300, no icon, no check box, text 32 and title 27 ask for 400x219. W
    // and H are read back from the pixmap, so the layout uses the size it actually has.
    QImage face = PrepareWindowImage(contentWidth + imageWidth + 100, textHeight + titleHeight + 160 + checkHeight, 34);
    if (!picture.isNull())
        QPainter(&face).drawImage(QPoint(44, 84), picture);
    m_background = QPixmap::fromImage(face);
    const int W = m_background.width();
    const int H = m_background.height();

    // Server texts reach these labels: plain text, so no markup is read
    // (rich text could load images).
    m_title = new Label(this);
    m_message = new Label(this);
    for (Label *label : {m_title, m_message}) {
        QPalette pal = label->palette();
        pal.setBrush(QPalette::Active, QPalette::WindowText, QBrush(Qt::white));
        pal.setBrush(QPalette::Inactive, QPalette::WindowText, QBrush(Qt::white));
        pal.setBrush(QPalette::Disabled, QPalette::WindowText, QBrush(QColor(128, 128, 128)));
        label->setPalette(pal);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // The title band is 27 px tall. The message starts titleHeight below it, which is 0 for an
    // empty title.
    m_title->setGeometry(42 + imageWidth, 84, contentWidth, 27);
    m_title->setFont(titleFont);
    m_title->setText(title);
    m_message->setWordWrap(true);
    m_message->setGeometry(42 + imageWidth, 84 + titleHeight, contentWidth, textHeight);
    m_message->setFont(textFont);
    m_message->setText(message);

    if (!checkText.isEmpty()) {
        m_checkBox = new CheckBox(this);
        // The check box sits 86 px above the bottom edge, above the button row at H - 56.
        m_checkBox->setGeometry(42 + imageWidth, H - 86, 0, 0);
        m_checkBox->setImages(":/res/transp/button/check_box/check_box_C.png", ":/res/transp/button/check_box/check_box_C_H.png",
                              ":/res/transp/button/check_box/check_box_C_D.png", ":/res/transp/button/check_box/check_box_U.png",
                              ":/res/transp/button/check_box/check_box_U_H.png", ":/res/transp/button/check_box/check_box_U_D.png");
        m_checkBox->setTextStyled(checkText, &TextStyle::style_check_box_gray);
        m_checkBox->setChecked(false);
        m_checkText = checkText;
    }

    setWindowFlags(CustomDialog::WndFlags() | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(title);
    setGeometry(0, 0, W, H);

    CreateButtons(buttons);
    if (std::none_of(m_buttons.begin(), m_buttons.end(), [this](const MessageWindowButton *b) { return b->type() == m_default; }))
        m_default = MWT_NONE; // a type without a caption got no button
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(this, nullptr);
}

MessageWindow::~MessageWindow()
{
    unregister();
}

void MessageWindow::CreateButtons(MessageBtn &buttons)
{
    // Reads the size set by setGeometry, so the constructor must call this after setGeometry.
    const int W = width();
    const int H = height();
    m_close = new Button(this);
    m_close->setImages(":/res/transp/close.png", ":/res/transp/close_h.png", ":/res/transp/close_p.png",
                       ":/res/transp/close_d.png");
    m_close->move(W - 52, 35);
    connect(m_close, &QAbstractButton::clicked, this, &MessageWindow::btnCloseClicked);
    m_close->show();

    for (MessageWindowType type : buttons.buttons()) {
        if (const char *caption = MessageWindowTypeCaption(type))
            CreateButton(QString::fromLocal8Bit(caption), type);
    }

    int sum = 0;
    for (const MessageWindowButton *b : m_buttons)
        sum += b->width();
    const int n = int(m_buttons.size());
    // Centres the row: width = sum of the button widths + 10 px per gap. Example: W 400 and two 80
    // px buttons give 170, so x starts at 115 and the buttons sit at 115 and 205. max keeps n = 0
    // from adding a negative gap.
    int x = W / 2 - (10 * std::max(n - 1, 0) + sum) / 2;
    for (MessageWindowButton *b : m_buttons) {
        b->move(x, H - 56);
        b->show();
        x += b->width() + 10;
    }
}

void MessageWindow::CreateButton(QString caption, MessageWindowType type)
{
    auto *button = new MessageWindowButton(this, type);
    button->setImages(":/res/transp/button/button.png", ":/res/transp/button/button_h.png",
                      ":/res/transp/button/button_p.png", ":/res/transp/button/button_d.png");
    button->setTextStyled(TranslateConst::translation(caption.toLocal8Bit().constData()),
                          &TextStyle::style_button_white_11, nullptr);
    // Kept hidden until CreateButtons has placed it.
    button->hide();
    connect(button, &MessageWindowButton::ButtonClicked, this, &MessageWindow::btnClicked);
    m_buttons.push_back(button);
}

bool MessageWindow::getChecked() const
{
    return m_checkBox && m_checkBox->isChecked();
}

void MessageWindow::setChecked(bool checked)
{
    if (m_checkBox)
        m_checkBox->setChecked(checked);
}

QString MessageWindow::Title() const
{
    return m_title ? m_title->text() : QString();
}

QString MessageWindow::Message() const
{
    return m_message ? m_message->text() : QString();
}

QRect MessageWindow::captionRect() const
{
    return QRect(QPoint(25, 0), QPoint(width() - 26, 59));
}

void MessageWindow::btnClicked(MessageWindowType type)
{
    done(type);
}

void MessageWindow::btnCloseClicked(bool)
{
    done(MWT_CLOSE);
}

void MessageWindow::unregister()
{
    auto &registry = Registry();
    const auto it = std::find_if(registry.begin(), registry.end(), [this](MessageWindow *w) { return w->Id() == m_id; });
    if (it != registry.end())
        registry.erase(it);
}

void MessageWindow::done(int result)
{
    // A box can be ended by a button, the close button, Enter, close(), CloseAll or an automatic
    // answer; only the first of these signals.
    if (m_closed)
        return; // one ending per box
    m_closed = true;
    // Emitted before the base done(), while the box and its check box are still whole.
    emit MessageWindowClose(MessageWindowType(result), getChecked());
    CustomDialog::done(result);
    unregister();
    // Deleted later rather than now, because done() often runs inside a signal sent by one of the
    // box's own buttons.
    deleteLater();
}

void MessageWindow::keyPressEvent(QKeyEvent *event)
{
    // With no default, Enter and Return are swallowed and do nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_default != MWT_NONE)
            btnClicked(m_default);
        return; // never passed on: the dialog would take it for a default button
    }
    CustomDialog::keyPressEvent(event);
}

void MessageWindow::paintEvent(QPaintEvent *event)
{
    PaintWindowFace(this, event->rect(), m_background);
}

int MessageWindow::unansweredIndex() const
{
    auto indexOf = [this](MessageWindowType type) {
        const auto it = std::find_if(m_buttons.begin(), m_buttons.end(),
                                     [type](const MessageWindowButton *b) { return b->type() == type; });
        return it == m_buttons.end() ? -1 : int(it - m_buttons.begin());
    };
    // The answer taken when nobody answers: the default's button if there is one, else the first
    // of Cancel, No or Close present, checked in that order. Example: {Yes, No, Cancel} gives 2,
    // and {Yes, No} gives 1.
    if (m_default != MWT_NONE)
        return indexOf(m_default);
    for (MessageWindowType keeps : {MWT_CANCEL, MWT_NO, MWT_CLOSE})
        if (const int i = indexOf(keeps); i >= 0)
            return i;
    return -1;
}

int MessageWindow::answerWithoutLoop()
{
    ModalQuestion q;
    q.title = Title();
    q.text = Message();
    q.icon = m_image == MIT_WARNING ? modal::Warning : m_image == MIT_ERROR ? modal::Critical : modal::NoIcon;
    for (const MessageWindowButton *b : m_buttons)
        q.customButtons << TranslateConst::translation(MessageWindowTypeCaption(b->type()));
    q.unansweredCustom = unansweredIndex();
    if (m_checkBox) {
        q.checkText = m_checkText;
        q.checked = getChecked();
    }
    const int index = AskModal(q);
    setChecked(q.checked);
    // A negative or out-of-range index gives MWT_NONE.
    return index >= 0 && index < int(m_buttons.size()) ? m_buttons[size_t(index)]->type() : MWT_NONE;
}

int MessageWindow::MessageShow(QString title, QString message, MessageBtn buttons, QWidget *parent,
                               MessageImageType image, bool modal, QString checkText)
{
    if (!IsMainThread()) {
        DebugLog("MessageWindow:: **ERROR** cant show message box from not main thread");
        return MWT_NONE;
    }
    // Same title and message as a box still open: no new box is made, and MWT_NONE comes back,
    // even to a modal caller.
    for (const MessageWindow *open : Registry())
        if (open->Title() == title && open->Message() == message)
            return MWT_NONE;
    return MessageShow(new MessageWindow(title, message, buttons, parent, image, checkText), modal);
}

int MessageWindow::MessageShow(MessageWindow *box, bool modal)
{
    if (!box)
        return MWT_NONE;
    EnsureExitCleanup();
    if (QWidget *parent = box->parentWidget()) {
        const QRect g = parent->geometry();
        // Centred on the parent's geometry. Without a parent, the main window is asked for through
        // the root target, and stays null when there is no root target.
        box->move(g.x() + g.width() / 2 - box->width() / 2, g.y() + g.height() / 2 - box->height() / 2);
    } else {
        QWidget *mainWindow = nullptr;
        if (RootCommandTarget()) {
            GetMainWindowCmd ask;
            ExecuteThroughRoot(&ask);
            mainWindow = static_cast<QWidget *>(ask.m_mainWindow);
        }
        DesktopHandler::CreateInstance()->CenterWindowToMonitor(box, mainWindow);
    }
    if (!modal) {
        if (NobodyToAsk() && !IsHeadlessPlatform()) {
            // Not shown while the program quits (AskModal logs the answer):
            // ended as a click would end it.
            Registry().push_back(box);
            box->done(box->answerWithoutLoop());
            return MWT_NONE;
        }
        DebugLog("MessageWindow: showing \"%s\"", box->Title());
        box->show();
        Registry().push_back(box);
        return MWT_NONE;
    }
    Registry().push_back(box);
    if (NobodyToAsk()) {
        // Ended as a click would end it: signal, registry and deletion alike.
        const int result = box->answerWithoutLoop();
        box->done(result);
        return result;
    }
    // The answer is the type the box reported when it ended. The box is
    // deleted when its loop ends (its deletion was asked for inside the
    // loop), or inside the loop by CloseAll; either way nothing here touches
    // it after exec().
    int result = MWT_NONE;
    // Writes the caller's local through a reference; done() emits inside exec(), while this frame
    // is still live.
    connect(box, &MessageWindow::MessageWindowClose, box, [&result](MessageWindowType type, bool) { result = type; });
    DebugLog("MessageWindow: showing \"%s\"", box->Title());
    box->exec();
    return result;
}

void MessageWindow::ShowModeless(const ModelessBoxRequest &r, ModelessBoxClosedFn closed)
{
    if (!IsMainThread()) {
        DebugLog("MessageWindow:: **ERROR** cant show message box from not main thread");
        return;
    }
    std::vector<MessageWindowType> types;
    // Each int becomes a type as it stands; a type with no caption gets no button.
    for (int t : r.buttons)
        types.push_back(MessageWindowType(t));
    MessageBtn buttons(std::move(types));
    auto *box = new MessageWindow(r.title, r.text, buttons, nullptr, MessageImageType(r.image), r.checkText);
    box->setChecked(r.checked);
    connect(box, &MessageWindow::MessageWindowClose, box,
            [closed = std::move(closed)](MessageWindowType type, bool checked) {
                // An empty callback is skipped, and the box still ends normally.
                if (closed)
                    closed(type, checked);
            });
    if (HasModalAnswerer() || NobodyToAsk()) {
        // No person will click it: answered now, and ended as a click would end it.
        EnsureExitCleanup();
        Registry().push_back(box);
        box->done(box->answerWithoutLoop());
        return;
    }
    // This overload skips the same-title-and-message check that the other one makes.
    MessageShow(box, false);
}

void MessageWindow::CloseAll()
{
    auto &registry = Registry();
    while (!registry.empty()) {
        QPointer<MessageWindow> box = registry.front();
        // Erased before close(), so the loop moves on even though done() and the destructor search
        // the registry too.
        registry.erase(registry.begin());
        if (box)
            box->close(); // a visible box is dismissed through done(0)
        // QPointer gives null if the box was already destroyed, and deleting null does nothing.
        delete box.data();
    }
}
