/*
 * Builds the post-to-event prompt as a frameless, always-on-top face. The face is a generated
 * window image with the question painted into it once, plus two image buttons and three image
 * check boxes at fixed pixel positions. The namespace helpers turn a resource folder and file
 * names into full resource paths and give each control its white caption. Every paint draws from
 * that pixmap, and reject turns Escape or a close into kDismissed.
 */
#include "ui/dialogs/PostToChannelWindow.h"

#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/WindowImages.h"
#include "tools/TextStyle.h"

#include <QPainter>
#include <QPaintEvent>

namespace {

// Prefixes a path under the translucent-resource root: Res("button/new/start/") gives
// ":/res/transp/button/new/start/".
std::string Res(const char *path)
{
    return std::string(":/res/transp/") + path;
}

CheckBox *MakeBox(QWidget *parent, int x, int y, const char *folder, const char *const images[6], const QString &text)
{
    CheckBox *box = new CheckBox(parent);
    box->move(x, y);
    const std::string base = Res(folder);
    // The six names are joined to one folder and passed in array order, so each array's order must
    // match setImages' parameter order.
    box->setImages(base + images[0], base + images[1], base + images[2], base + images[3], base + images[4],
                   base + images[5]);
    // White: the grey style was too dim to read on the dark face.
    box->setTextStyled(text, &TextStyle::style_check_box_white);
    box->setChecked(false);
    return box;
}

// Derives four state images from one stem. With folder "button/new/start/" and stem "start", the
// first is ":/res/transp/button/new/start/start.png", and the others insert "_h", "_p" or "_d"
// before the extension.
Button *MakeButton(QWidget *parent, int x, int y, const char *folder, const char *stem, const QString &text)
{
    Button *button = new Button(parent);
    const std::string base = Res(folder) + stem;
    button->setImages(base + ".png", base + "_h.png", base + "_p.png", base + "_d.png");
    button->move(x, y);
    button->setTextStyled(text, &TextStyle::style_button_white_9, &TextStyle::style_button_white_disable_9);
    return button;
}

} // namespace

PostToChannelWindow::PostToChannelWindow(QWidget *parent) : CustomDialog(parent)
{
    // The face is generated at 416 by 283 rather than loaded from a file, and setGeometry below
    // takes the window's size from it, so these numbers size the whole dialog.
    m_background = QPixmap::fromImage(PrepareWindowImage(416, 283, 64));
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;
    // Without the dialog type a parented window would become a child widget
    // inside its parent; the after-stop step passes no parent.
    if (parent)
        flags |= Qt::Dialog;
    setWindowFlags(flags);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Tolvane Quillon - Post to Event"));
    setGeometry(0, 0, m_background.width(), m_background.height());
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(this, nullptr);

    m_btnPost = MakeButton(this, 308, 217, "button/new/start/", "start", tr("POST"));
    m_btnDelete = MakeButton(this, 220, 217, "button/new/save/", "save", tr("DELETE"));

    // Rendered once and painted into m_background at (42, 74), so paintEvent redraws the text with
    // the face. The painter lives in its own block so it ends before the pixmap is used again.
    const QImage question = GenerateTextImageSmoothed(tr("Shall we post the video to your event now?"), 0, 0, 9,
                                                      QStringLiteral("Arial"), false, true, 0xFFFFFF);
    {
        QPainter painter(&m_background);
        painter.drawImage(QPoint(42, 74), question);
    }

    static const char *const kCheck[6] = {"check_box_C.png", "check_box_C_H.png", "check_box_C_D.png",
                                          "check_box_U.png", "check_box_U_H.png", "check_box_U_D.png"};
    static const char *const kRadio[6] = {"radio_check_c.png", "radio_check_c.png",   "radio_check_d.png",
                                          "radio_check_u.png", "radio_check_u_h.png", "radio_check_d.png"};
    m_chkNotify = MakeBox(this, 46, 164, "button/check_box/", kCheck, tr("Notify Followers"));
    m_chkSaveDraft = MakeBox(this, 46, 129, "button/radio_check/", kRadio, tr("Save as Draft"));
    m_chkPublishNow = MakeBox(this, 46, 101, "button/radio_check/", kRadio, tr("Publish Now"));
    // Only Publish Now starts ticked, since MakeBox leaves every box unchecked. Nothing here
    // unticks one box when another is ticked.
    m_chkPublishNow->setChecked(true);
}

// Deleting a child widget removes it from the dialog's children, so the base destructor does not
// reach these five again.
PostToChannelWindow::~PostToChannelWindow()
{
    delete m_btnDelete;
    delete m_btnPost;
    delete m_chkNotify;
    delete m_chkSaveDraft;
    delete m_chkPublishNow;
}

QSize PostToChannelWindow::sizeHint() const
{
    return m_background.size();
}

QRect PostToChannelWindow::captionRect() const
{
    // Inset 25 pixels at each side and 65 high. For the 416-wide face that is QRect(25, 0, 366,
    // 65), spanning x 25 to 390.
    return QRect(25, 0, width() - 50, 65);
}

void PostToChannelWindow::reject()
{
    done(kDismissed);
}

void PostToChannelWindow::RepaintAllWindow()
{
    // repaint paints at once instead of queuing an update.
    repaint();
}

void PostToChannelWindow::paintEvent(QPaintEvent *event)
{
    PaintWindowFace(this, event->rect(), m_background);
}

void PostToChannelWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
}

void PostToChannelWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
}
