#include "ui/dialogs/UpdateWin.h"

#include "Control/DebugLog.h"
#include "core/GlobalCommander.h"
#include "settings/SettingsObject.h"
#include "toolkit/Button.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Label.h"
#include "toolkit/WindowImages.h"
#include "tools/Fonts.h"
#include "tools/TextStyle.h"
#include "web/WebViewClientBase.h"
#include "web/WebViewController.h"

#include <QMoveEvent>
#include <QPainter>
#include <QPaintEvent>

const char UpdateWin::kReleaseNotesPath[] = "/vex/quillon_releasenotes_mac.html";

namespace {

// Arial at 12 pixels. The weight is on the Qt 4 scale, 75 bold and 50 regular, passed through
// Qt4FontWeight.
QFont Arial12(bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setWeight(Qt4FontWeight(bold ? 75 : 50));
    return font;
}

} // namespace

UpdateWin::UpdateWin(QWidget *parent, UpdateWindowType type) : CustomDialog(parent), m_type(type)
{
    setBackgroundImage(QStringLiteral(":/res/transp/updateBox.png"));
    {
        const QImage headline = TextStyle::style_label_white_14.GenerateTextImage(tr("QUILLON UPDATE"));
        QPainter painter(&m_background);
        painter.drawImage(QPoint(38, 38), headline);
    }
    setWindowFlags(CustomDialog::WndFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Tolvane Quillon - Update Available"));
    setGeometry(0, 0, m_background.width(), m_background.height());
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(this, nullptr);

    CreateLabels();
    CreateButtons();
    CreateWebViews();
}

UpdateWin::~UpdateWin() = default; // the widgets are children

void UpdateWin::setBackgroundImage(QString path)
{
    m_background = QPixmap(path);
}

void UpdateWin::CreateLabels()
{
    // Each row holds the address of the member to fill, so one loop creates and stores all four
    // labels. Rectangles use inclusive corners: (40, 68) to (309, 159) is 270 by 92 pixels.
    struct Row
    {
        Label **label;
        QRect place;
        bool bold; // bold white, else regular grey
    };
    const Row rows[] = {
        {&m_lblHeadline, QRect(QPoint(40, 68), QPoint(309, 159)), true},
        {&m_lblReleaseNotes, QRect(QPoint(40, 150), QPoint(323, 209)), true},
        {&m_lblMessage, QRect(QPoint(40, 88), QPoint(509, 199)), false},
        {&m_lblVersion, QRect(QPoint(40, 110), QPoint(309, 243)), false},
    };
    for (const Row &r : rows) {
        Label *label = new Label(this);
        label->setGeometry(r.place);
        label->setFont(Arial12(r.bold));
        // The disabled grey (128) is the label's own.
        label->setTextColor(r.bold ? QColor(255, 255, 255) : QColor(153, 153, 153));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(false);
        *r.label = label;
    }
    // Only the two fixed labels get text here; the message and version labels stay empty until the
    // caller sets them.
    m_lblHeadline->setText(tr("A new version of Quillon is available!"));
    m_lblReleaseNotes->setText(tr("Release Notes:"));
}

void UpdateWin::CreateButtons()
{
    m_btnClose = new Button(this);
    m_btnClose->setImages(":/res/transp/close.png", ":/res/transp/close_h.png", ":/res/transp/close_p.png",
                          ":/res/transp/close_d.png");
    m_btnClose->move(buttonClosePos());
    // Shown at once, unlike the action buttons, so the cross is present for either type.
    m_btnClose->show();

    struct Action
    {
        Button **button;
        int x;
        QString text;
    };
    // One row at y 440, placed right to left: Skip at 110, Remind at 250 and Install at 390. Each
    // is 128 wide, leaving 12 pixels between neighbours (110 + 128 + 12 = 250).
    const Action actions[] = {
        {&m_btnInstall, 390, tr("Install Update")},
        {&m_btnRemind, 250, tr("Remind Me Later")},
        {&m_btnSkip, 110, tr("Skip This Version")},
    };
    for (const Action &a : actions) {
        Button *b = new Button(this);
        b->setImages(":/res/transp/button/button_hl/normal.png", ":/res/transp/button/button_hl/hight.png",
                     ":/res/transp/button/button_hl/pressed.png", ":/res/transp/button/button_hl/disabled.png");
        // Stretched first: stretching reloads the images and drops a caption.
        b->setGeometry(a.x, 440, 128, 20);
        b->setTextStyled(a.text, &TextStyle::style_button_white, nullptr);
        // Hidden until setType chooses which to show.
        b->hide();
        *a.button = b;
    }
}

QString UpdateWin::ReleaseNotesUrl()
{
    const QString content = GlobalValue(settings::gkey::ContentServer);
    if (!content.startsWith(QLatin1String("https://")))
        return QString();
    return content + QLatin1String(kReleaseNotesPath);
}

void UpdateWin::CreateWebViews()
{
    WebViewController *controller = getGlobalCommander()->webViewController();
    // A missing controller or a failed creation leaves m_webviewReleaseNotes null, which moveEvent
    // checks.
    if (!controller)
        return;
    m_webviewReleaseNotes = controller->CreateWebViewClientWindow(this, Qt::SubWindow);
    if (!m_webviewReleaseNotes)
        return;
    m_webviewReleaseNotes->setGeometry(40, 170, 470, 240);
    const QString url = ReleaseNotesUrl();
    // Without a URL the view is still placed and shown, just without a page.
    if (url.isEmpty())
        DebugLog("UpdateWin: the content host is not an https address: no release notes");
    else
        m_webviewReleaseNotes->WebSetUrl(url);
    m_webviewReleaseNotes->show();
}

void UpdateWin::setType(UpdateWindowType type)
{
    m_type = type;
    // Everything is hidden first, so switching from suggested to forced leaves no Skip or Remind
    // button on screen.
    for (Button *b : {m_btnInstall, m_btnSkip, m_btnRemind})
        b->hide();
    if (type == UWT_FORCED) {
        m_btnInstall->show();
        return;
    }
    for (Button *b : {m_btnSkip, m_btnRemind, m_btnInstall})
        b->show();
}

void UpdateWin::reject()
{
    // Qt's own reject would end with 0, which means "Install Update".
    done(ResultClosed);
}

QRect UpdateWin::captionRect() const
{
    // Corners are inclusive: from x 25 to width - 26 and 60 high, the same as a width - 50
    // rectangle inset 25 pixels on each side.
    return QRect(QPoint(25, 0), QPoint(width() - 26, 59));
}

QSize UpdateWin::sizeHint() const
{
    return m_background.size();
}

void UpdateWin::paintEvent(QPaintEvent *event)
{
    PaintWindowFace(this, event->rect(), m_background);
}

void UpdateWin::moveEvent(QMoveEvent *)
{
    // Without a view the move is ignored.
    if (m_webviewReleaseNotes)
        m_webviewReleaseNotes->ParentMove();
}
