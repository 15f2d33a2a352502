/*
 * Builds the about dialog's face from a prepared 396 x 276 background and five child controls at
 * fixed pixel positions, and watches key presses for the developer sequence. keyPressEvent shifts
 * each key into a 16-entry history. When its last five entries match kDeveloperSequence the
 * history is cleared, a DebugSettingsWindow runs modally, and the key then still goes to QDialog.
 * Painting only lays the background over the damaged rectangle.
 */
#include "ui/dialogs/AboutWindow.h"

#include "toolkit/Button.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Label.h"
#include "toolkit/WindowImages.h"
#include "tools/Fonts.h"
#include "ui/dialogs/DebugSettingsWindow.h"

#include <QKeyEvent>
#include <QPaintEvent>

#include <algorithm>

const char AboutWindow::kMakerSite[] = "https://www.tolvane.com";
const std::array<int, 5> AboutWindow::kDeveloperSequence = {Qt::Key_D, Qt::Key_E, Qt::Key_B, Qt::Key_U, Qt::Key_G};

namespace {

QFont BoldArial(int pixels)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    // 75 is bold on the Qt 4 weight scale.
    font.setWeight(Qt4FontWeight(75));
    return font;
}

} // namespace

AboutWindow::AboutWindow(QWidget *parent) : CustomDialog(parent)
{
    // The window's geometry is taken from this image, so a different face size gives a different
    // dialog size.
    m_background = QPixmap::fromImage(PrepareWindowImage(396, 276, 64));
    setWindowFlags(CustomDialog::WndFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::ClickFocus);
    setGeometry(0, 0, m_background.width(), m_background.height());
    setWindowTitle(QStringLiteral("Tolvane Quillon - About"));
    // Centred once at construction with no reference window; the controller centres it again over
    // the sender's window before each showing.
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(this, nullptr);
    // Zero is no key code, so a fresh history cannot match the sequence.
    m_keyHistory.fill(0);

    m_btnClose = new Button(this);
    m_btnClose->setImages(":/res/transp/close.png", ":/res/transp/close_h.png", ":/res/transp/close_p.png",
                          ":/res/transp/close_d.png");
    m_btnClose->move(buttonClosePos());

    m_btnOK = new Button(this);
    m_btnOK->setImages(":/res/transp/button/button.png", ":/res/transp/button/button_h.png",
                       ":/res/transp/button/button_p.png", ":/res/transp/button/button_d.png");
    m_btnOK->move(164, 207);
    m_btnOK->font = BoldArial(10);
    m_btnOK->setText(QStringLiteral("OK"));
    m_btnOK->textOffsetX = 25;
    m_btnOK->textOffsetY = 9;

    m_lblVersion = new Label(this);
    m_lblVersion->setGeometry(36, 107, 194, 20);
    m_lblVersion->setFont(BoldArial(10));

    m_btnLink = new Button(this);
    m_btnLink->setGeometry(10, 130, 194, 20);
    QFont underlined = BoldArial(10);
    underlined.setUnderline(true);
    m_btnLink->font = underlined;
    m_btnLink->setText(QString::fromLatin1(kMakerSite));
    m_btnLink->textAlignH = 0;
    m_btnLink->textOffsetX = 25;
    m_btnLink->textOffsetY = 9;
    m_btnLink->setCursor(Qt::PointingHandCursor);

    m_lblProduct = new Label(this);
    m_lblProduct->setGeometry(32, 70, 330, 27);
    m_lblProduct->setAlignment(Qt::AlignCenter);
    m_lblProduct->setFont(BoldArial(16));
    m_lblProduct->setText(tr("Quillon powered by Tolvane"));
}

AboutWindow::~AboutWindow()
{
    // The children are deleted before QWidget's destructor runs; each deleted child removes itself
    // from its parent, so none is deleted twice.
    delete m_btnClose;
    delete m_btnOK;
    delete m_btnLink;
    delete m_lblVersion;
    delete m_lblProduct;
}

void AboutWindow::SetVersion(QString version)
{
    // The label shows the given version string followed by the letter M.
    m_lblVersion->setText(tr("Version: ") + version + QStringLiteral("M"));
}

QRect AboutWindow::captionRect() const
{
    // The top 65 pixels, less 25 at each side, are reported as the caption; on the 396-wide face
    // that is x 25 to 370.
    return QRect(25, 0, width() - 50, 65);
}

QSize AboutWindow::sizeHint() const
{
    return m_background.size();
}

void AboutWindow::RepaintAllWindow()
{
    repaint();
}

void AboutWindow::keyPressEvent(QKeyEvent *event)
{
    // Rotating left by one drops the oldest key, and the new key goes last, so the history stays
    // oldest first.
    std::rotate(m_keyHistory.begin(), m_keyHistory.begin() + 1, m_keyHistory.end());
    m_keyHistory.back() = event->key();
    // Only the newest five of the sixteen entries are compared, so D, E, B, U, G matches whatever
    // was typed before them.
    if (std::equal(kDeveloperSequence.begin(), kDeveloperSequence.end(),
                   m_keyHistory.end() - kDeveloperSequence.size())) {
        // Cleared before the settings window opens, so the next match needs all five keys typed
        // anew.
        m_keyHistory.fill(0);
        DebugSettingsWindow settings(nullptr);
        settings.exec();
    }
    // Every key, including the one that completed the sequence, is passed on to QDialog.
    QDialog::keyPressEvent(event);
}

void AboutWindow::paintEvent(QPaintEvent *event)
{
    PaintWindowFace(this, event->rect(), m_background);
}

void AboutWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
}

void AboutWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
}
