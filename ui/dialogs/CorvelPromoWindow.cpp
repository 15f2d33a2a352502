/*
 * Lays out the promotion over its background picture at fixed pixel positions: the window takes
 * the picture's size, and the two buttons and the box are placed by hand at coordinates that match
 * that artwork.
 */
#include "ui/dialogs/CorvelPromoWindow.h"

#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/WindowImages.h"

#include <QPaintEvent>

CorvelPromoWindow::CorvelPromoWindow(QWidget *parent) : CustomDialog(parent)
{
    m_background = QPixmap(QStringLiteral(":/res/transp/corvel/background.png"));
    setWindowFlags(CustomDialog::WndFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Tolvane Quillon - Tolvane Corvel"));
    // Sized from the picture, so a resource that fails to load gives a 0 by 0 window.
    setGeometry(0, 0, m_background.width(), m_background.height());
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(this, nullptr);

    const std::string dir = ":/res/transp/corvel/";
    m_btnLearnMore = new Button(this);
    m_btnLearnMore->setImages(dir + "learnmore.png", dir + "learnmore_hi.png", dir + "learnmore_p.png",
                              dir + "learnmore_p.png");
    m_btnLearnMore->setGeometry(530, 546, 130, 36);

    m_btnIgnore = new Button(this);
    m_btnIgnore->setImages(dir + "promo.png", dir + "promo_hi.png", dir + "promo_p.png", dir + "promo_p.png");
    m_btnIgnore->setGeometry(415, 546, 95, 36);

    m_chkShowAgain = new CheckBox(this);
    m_chkShowAgain->setImages(dir + "checkbox-checked.png", dir + "checkbox-checked-down.png",
                              dir + "checkbox-checked-down.png", dir + "checkbox-unchecked.png",
                              dir + "checkbox-unchecked-down.png", dir + "checkbox-unchecked-down.png");
    // The box only ever grows from a new widget's default size: without a
    // caption it would reach over the face's words, so it gets its images'.
    m_chkShowAgain->setGeometry(30, 557, 12, 12);
    // Starts ticked, so closing without touching the box leaves the setting unchanged.
    m_chkShowAgain->setChecked(true);
}

CorvelPromoWindow::~CorvelPromoWindow()
{
    // Deleting the children first takes them out of the dialog's child list, so the base
    // destructor does not delete them a second time.
    delete m_btnLearnMore;
    delete m_btnIgnore;
    delete m_chkShowAgain;
}

QSize CorvelPromoWindow::sizeHint() const
{
    return m_background.size();
}

QRect CorvelPromoWindow::captionRect() const
{
    // The two corners are inclusive, so for a 700-pixel window this spans x 25 to 674 and y 0 to
    // 64: 650 by 65 pixels, 25 in from each side.
    return QRect(QPoint(25, 0), QPoint(width() - 26, 64));
}

void CorvelPromoWindow::RepaintAllWindow()
{
    repaint();
}

void CorvelPromoWindow::paintEvent(QPaintEvent *event)
{
    PaintWindowFace(this, event->rect(), m_background);
}

void CorvelPromoWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
}

void CorvelPromoWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
}
