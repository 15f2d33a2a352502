/*
 * Builds the loading window. The face image, with the logo drawn on it, gives the window its size
 * and is painted by paintEvent, while a progress bar and two labels are placed at fixed positions,
 * the labels under the bar.
 */
#include "toolkit/WaitingWindow.h"

#include "toolkit/DesktopHandler.h"
#include "toolkit/Label.h"
#include "toolkit/ProgressBar.h"
#include "toolkit/WindowImages.h"

#include <QIcon>
#include <QPaintEvent>
#include <QPainter>

WaitingWindow::WaitingWindow(QWidget *parent)
    : CustomDialog(parent)
{
    setBackgroundImage(QStringLiteral(":/res/transp/waitingwnd/WaitingWnd.png"));
    setWindowFlags(CustomDialog::WndFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    // The face must be loaded first: the geometry is its size, and centring on the monitor needs
    // that size.
    setGeometry(0, 0, m_background.width(), m_background.height());
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(this, nullptr);

    progressBar = new ProgressBar(this);
    progressBar->setImage(QStringLiteral(":/res/transp/waitingwnd/progress_bar.png"));
    progressBar->move(48, 84);

    QFont font(QStringLiteral("Arial"));
    font.setStretch(100);
    font.setPixelSize(10);
    font.setWeight(QFont::Bold);
    const QRect bar = progressBar->geometry();
    stepLabel = new Label(this);
    // bottom() is the bar's last row, so +1 puts the label just under it. The hidden
    // backgroundLabel covers the same place and is twice as tall.
    stepLabel->setGeometry(bar.left(), bar.bottom() + 1, bar.width(), 30);
    stepLabel->setAlignment(Qt::AlignCenter);
    stepLabel->setFont(font);
    backgroundLabel = new Label(this);
    backgroundLabel->setGeometry(bar.left(), bar.bottom() + 1, bar.width(), 60);
    backgroundLabel->setAlignment(Qt::AlignCenter);
    backgroundLabel->setFont(font);
    backgroundLabel->setText(QString());
    backgroundLabel->hide();

    setWindowIconText(QStringLiteral("Quillon"));
    setWindowTitle(QStringLiteral("Quillon - Loading"));
    setWindowIcon(QIcon(QStringLiteral(":/res/transp/vex.png")));
}

WaitingWindow::~WaitingWindow() = default;

void WaitingWindow::setBackgroundImage(QString path)
{
    QImage face(path);
    PrepareWindowPutlogo(face);
    m_background = QPixmap::fromImage(face);
}

QSize WaitingWindow::sizeHint() const
{
    return m_background.size();
}

QRect WaitingWindow::captionRect() const
{
    // The corners are inclusive: in a 300-pixel window the caption spans x 25 to 274 and y 0 to
    // 64.
    return QRect(QPoint(25, 0), QPoint(width() - 26, 64));
}

void WaitingWindow::paintEvent(QPaintEvent *event)
{
    // Only the area needing a repaint is passed on.
    PaintWindowFace(this, event->rect(), m_background);
}
