/*
 * Builds the login window. The constructor composes one background image, painting the two field
 * plates and four captions into it, sizes the window to that image and centres it on a monitor.
 * Then it creates the two fields, the five buttons and the check box as children at fixed
 * positions that match the painted plates. Painting only copies the composed image. The Return key
 * fires the hook LoginCommander set. The destructor deletes the child widgets itself and nulls
 * their pointers.
 */
#include "ui/main/LoginWindow.h"

#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Edit.h"
#include "toolkit/HandledEvent.h"
#include "toolkit/WindowImages.h"
#include "tools/Fonts.h"
#include "tools/TextStyle.h"

#include <QIcon>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {

// Every image path in the window starts with this resource prefix.
const char kRes[] = ":/res/transp/";

// The toolkit's setImages takes std::string paths, while Qt classes take the QString form from
// ResQ.
std::string Res(const char *path)
{
    return std::string(kRes) + path;
}

QString ResQ(const char *path)
{
    return QString::fromLatin1(kRes) + QLatin1String(path);
}

// One of the button image sets: the four states in a folder.
void SetImageSet(Button *b, const char *folder)
{
    // For "button/button_green_20h" the normal image is
    // ":/res/transp/button/button_green_20h/normal.png", and the other three states are in the
    // same folder.
    const std::string f = std::string(kRes) + folder + '/';
    b->setImages(f + "normal.png", f + "hight.png", f + "pressed.png", f + "disabled.png");
}

// A caption drawn with its right edge at x.
void DrawRightAligned(QPainter &p, const QImage &caption, int right, int y)
{
    // For example, a caption 80 px wide with right edge 130 is drawn from x 50, so both field
    // captions end 6 px before the plates at x 136.
    p.drawImage(right - caption.width(), y, caption);
}

template <class T>
void DeleteAndClear(T *&object)
{
    delete object;
    object = nullptr;
}

} // namespace

LoginWindow::LoginWindow(QWidget *parent) : TopLevelWindow(parent)
{
    // The footer band (64 rows) carries the subscription texts and button.
    QImage face = PrepareWindowImage(396, 276, 64);
    {
        QPainter p(&face);
        QImage plate(ResQ("preferences_wnd/hotkeys_edit.png"));
        // The plates are 150 px wide from x 136; the edits placed at x 138 with width 148 sit 2 px
        // inside them.
        DrawImageScaled(p, plate, 136, 75, 150, 18);
        DrawImageScaled(p, plate, 136, 99, 150, 18);
        DrawRightAligned(p, TextStyle::style_label_gray.GenerateTextImage(tr("Email address")), 130, 78);
        DrawRightAligned(p, TextStyle::style_label_gray.GenerateTextImage(tr("Password")), 130, 103);
        p.drawImage(40, 194, TextStyle::style_label_white_11.GenerateTextImage(tr("No Tolvane subscription?")));
        p.drawImage(40, 212, TextStyle::style_label_gray.GenerateTextImage(tr("Subscribe to go live!")));
    }
    m_background = QPixmap::fromImage(face);

    // Frameless only: the login window never stays on top, whatever
    // "alwaysOnTop" says.
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The window takes the composed image's size, and sizeHint returns that same size.
    setGeometry(0, 0, m_background.width(), m_background.height());
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(this, nullptr);

    CreateEdits();
    CreateButtons();
    CreateCheckBoxes();

    m_refreshToken = QStringLiteral("");
    setWindowIconText(QStringLiteral("Tolvane Quillon"));
    setWindowTitle(QStringLiteral("Tolvane Quillon - Login Window"));
    setWindowIcon(QIcon(ResQ("vex.png")));
}

LoginWindow::~LoginWindow()
{
    // The buttons are deleted in member order, then the fields, then the box; each pointer is
    // nulled after its delete.
    for (Button **b : {&m_btnClose, &m_btnForgot, &m_btnSubscribe, &m_btnLogin, &m_btnCancel})
        DeleteAndClear(*b);
    DeleteAndClear(m_editUser);
    DeleteAndClear(m_editPassword);
    DeleteAndClear(m_chkRemember);
}

void LoginWindow::CreateEdits()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(10);
    font.setWeight(Qt4FontWeight(75));

    m_editUser = new Edit(this);
    m_editUser->setGeometry(138, 76, 148, 17);
    m_editUser->setFont(font);

    m_editPassword = new Edit(this);
    m_editPassword->setGeometry(138, 101, 148, 16);
    m_editPassword->setFont(font);
    // The password field shows masked characters while keeping the real text for LoginCommander to
    // read.
    m_editPassword->setEchoMode(QLineEdit::Password);
}

void LoginWindow::CreateButtons()
{
    m_btnClose = new Button(this);
    m_btnClose->setImages(Res("close.png"), Res("close_h.png"), Res("close_p.png"), Res("close_d.png"));
    // The position comes from buttonClosePos, (340, 35).
    m_btnClose->move(buttonClosePos());

    // Placed before the captions: placing rescales the images and would
    // drop what was burned into them.
    m_btnSubscribe = new Button(this);
    SetImageSet(m_btnSubscribe, "button/button_blue_20h");
    m_btnSubscribe->setGeometry(277, 200, 81, 20);
    m_btnSubscribe->setTextStyled(tr("SUBSCRIBE"), &TextStyle::style_button_colored, nullptr);

    m_btnForgot = new Button(this);
    m_btnForgot->setImages(Res("button/button.png"), Res("button/button_h.png"), Res("button/button_p.png"),
                           Res("button/button_d.png"));
    m_btnForgot->move(296, 98);
    m_btnForgot->setTextStyled(tr("FORGOT?"), &TextStyle::style_button_white, nullptr);

    m_btnLogin = new Button(this);
    SetImageSet(m_btnLogin, "button/button_green_20h");
    // LOGIN starts at x 226. CANCEL is 81 px wide from x 135 and so ends at 216, which leaves a 10
    // px gap between the two.
    m_btnLogin->setGeometry(226, 152, 81, 20);
    m_btnLogin->setTextStyled(tr("LOGIN"), &TextStyle::style_button_colored, &TextStyle::style_button_colored,
                              ResQ("Icon/mark_norm.png"), ResQ("Icon/mark_norm.png"));

    m_btnCancel = new Button(this);
    SetImageSet(m_btnCancel, "button/button_red_20h");
    m_btnCancel->setGeometry(135, 152, 81, 20);
    m_btnCancel->setTextStyled(tr("CANCEL"), &TextStyle::style_button_colored, &TextStyle::style_button_colored,
                               ResQ("Icon/cross_norm.png"), ResQ("Icon/cross_norm.png"));
}

void LoginWindow::CreateCheckBoxes()
{
    m_chkRemember = new CheckBox(this);
    m_chkRemember->setImages(Res("button/check_box/check_box_C.png"), Res("button/check_box/check_box_C_H.png"),
                             Res("button/check_box/check_box_C_D.png"), Res("button/check_box/check_box_U.png"),
                             Res("button/check_box/check_box_U_H.png"), Res("button/check_box/check_box_U_D.png"));
    m_chkRemember->move(135, 123);
    m_chkRemember->setTextStyled(tr("Remember me"), &TextStyle::style_check_box_gray);
}

QRect LoginWindow::captionRect() const
{
    // The drag band starts 25 px in from each side and is 63 rows tall. For a window w px wide it
    // spans x 25 to w − 25.
    return QRect(25, 0, width() - 50, 63);
}

QSize LoginWindow::sizeHint() const
{
    return m_background.size();
}

void LoginWindow::keyPressEvent(QKeyEvent *event)
{
    // Only the main Return key logs in; the keypad's Enter is Key_Enter.
    if (event->key() == Qt::Key_Return) {
        // Return is consumed here and never reaches QWidget. With no hook set, FireHook gets a
        // null pointer.
        FireHook(m_keyPressed);
        return;
    }
    // Every other key, keypad Enter included, gets the default handling.
    QWidget::keyPressEvent(event);
}

void LoginWindow::paintEvent(QPaintEvent *event)
{
    // Only the damaged rectangle is repainted from the composed image.
    PaintWindowFace(this, event->rect(), m_background);
}
