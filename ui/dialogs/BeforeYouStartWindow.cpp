/*
 * Builds the stream settings dialog: a background with static captions painted into it, START and
 * CANCEL, a name field, a notify box and an entry point combo box. With exactly one entry point,
 * and the broadcast's event among the account's channels, the window is compact. It is
 * kCompactSaving pixels shorter, the buttons and check box move up by as much, and the IP captions
 * and list are not shown. LoadEvents fills the list and picks a row, FitEntryPointList sizes the
 * open list to end above the buttons, and getSelectedEntryPoint hands out a copy of the chosen
 * row.
 */
#include "ui/dialogs/BeforeYouStartWindow.h"

#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/ComboBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/DeviceListModel.h"
#include "toolkit/Edit.h"
#include "toolkit/ListView.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/WindowImages.h"
#include "tools/Fonts.h"
#include "tools/SmallHelpers.h"
#include "tools/TextStyle.h"
#include "web/APIModule.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

namespace {

constexpr unsigned kWhite = 0xFFFFFF;
constexpr unsigned kGrey = 0x999999;

// Whether the event chosen for the broadcast is one of the account's own.
bool SelectedEventIsListed()
{
    // A zero id and an absent channel list both give false; otherwise the id is matched for
    // equality against each channel's id.
    const auto selected = static_cast<unsigned long long>(APIModule::getInstance()->GetBroadcastRequest().eventId);
    if (selected == 0 || !APIModule::m_channels)
        return false;
    for (const WebChannel &channel : *APIModule::m_channels)
        if (channel.id == selected)
            return true;
    return false;
}

QFont BoldArial12()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setWeight(Qt4FontWeight(75));
    return font;
}

QString Res(const char *path)
{
    return QStringLiteral(":/res/transp/") + QString::fromLatin1(path);
}

} // namespace

BeforeYouStartWindow::BeforeYouStartWindow(QWidget *parent, const QList<WebEntryPoint> *entryPoints)
    : CustomDialog(parent), m_entryPoints(entryPoints)
{
    // No entry point list, or any count other than one, gives the full layout.
    m_compact = entryPoints && entryPoints->size() == 1 && SelectedEventIsListed();
    // C is the height taken off in the compact layout; 0 keeps the full one.
    const int C = m_compact ? kCompactSaving : 0;

    m_background = QPixmap::fromImage(PrepareWindowImage(416, 333 - C, 64));
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;
    // Without the dialog type a parented window would become a child widget
    // inside its parent; the go-live step passes no parent.
    if (parent)
        flags |= Qt::Dialog;
    setWindowFlags(flags);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Tolvane Quillon - Stream Settings"));
    setGeometry(0, 0, m_background.width(), m_background.height());
    // Centred with no reference window here; the controller centres it again over the main window.
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(this, nullptr);

    m_btnCancel = new Button(this);
    m_btnCancel->setImages(Res("button/new/cancel/cancel.png").toStdString(),
                           Res("button/new/cancel/cancel_h.png").toStdString(),
                           Res("button/new/cancel/cancel_p.png").toStdString(),
                           Res("button/new/cancel/cancel_d.png").toStdString());
    m_btnCancel->move(220, 268 - C);
    m_btnCancel->setTextStyled(tr("CANCEL"), &TextStyle::style_button_white_9,
                               &TextStyle::style_button_white_disable_9);

    m_btnStart = new Button(this);
    m_btnStart->setImages(Res("button/new/start/start.png").toStdString(),
                          Res("button/new/start/start_h.png").toStdString(),
                          Res("button/new/start/start_p.png").toStdString(),
                          Res("button/new/start/start_d.png").toStdString());
    m_btnStart->move(308, 268 - C);
    m_btnStart->setTextStyled(tr("START"), &TextStyle::style_button_white_9,
                              &TextStyle::style_button_white_disable_9);
    // START begins disabled; the controller's text hook is what enables it.
    m_btnStart->setEnabled(false);

    // These captions are painted into m_background once, so they cannot change later and cost
    // nothing at paint time.
    DrawText(tr("Name your Tolvane"), 42, 70, 9, kWhite);
    if (!m_compact) {
        DrawText(tr("Your IP address"), 42, 130, 9, kWhite);
        DrawText(tr("We've auto-selected this IP based on your current one"), 45, 191, 8, kGrey);
    }

    m_editDescription = new Edit(this);
    m_editDescription->setGeometry(43, 88, 330, 28);
    m_editDescription->setFont(BoldArial12());
    const QImage editFace = PrepareGrayEditImage(330, 28);
    m_editDescription->setBackgroundImage(editFace, editFace);
    // The hint is real text in the field, not a placeholder; the controller clears it on the first
    // focus.
    m_editDescription->setText(tr("e.g. My Stream"));

    m_chkNotify = new CheckBox(this);
    m_chkNotify->move(44, 219 - C);
    m_chkNotify->setImages(Res("button/check_box/check_box_C.png").toStdString(),
                           Res("button/check_box/check_box_C_H.png").toStdString(),
                           Res("button/check_box/check_box_C_D.png").toStdString(),
                           Res("button/check_box/check_box_U.png").toStdString(),
                           Res("button/check_box/check_box_U_H.png").toStdString(),
                           Res("button/check_box/check_box_U_D.png").toStdString());
    m_chkNotify->setTextStyled(tr("Notify Followers"), &TextStyle::style_check_box_gray);
    m_chkNotify->setChecked(false);

    CreateEntryPointList();
    // In compact mode the list is still created and later filled, so getSelectedEntryPoint returns
    // its only entry.
    if (m_compact)
        m_comboEntryPoints->hide();
}

BeforeYouStartWindow::~BeforeYouStartWindow()
{
    delete m_btnStart;
    delete m_btnCancel;
    delete m_editDescription;
    delete m_comboEntryPoints;
    delete m_chkNotify;
}

void BeforeYouStartWindow::DrawText(const QString &text, int x, int y, int size, unsigned colour)
{
    const QImage image = GenerateTextImageSmoothed(text, 0, 0, size, QStringLiteral("Arial"), false, true, colour);
    QPainter painter(&m_background);
    painter.drawImage(QPoint(x, y), image);
}

void BeforeYouStartWindow::CreateEntryPointList()
{
    ComboBox *list = new ComboBox(this);
    m_comboEntryPoints = list;
    list->setGeometry(43, 155, 330, 28);
    list->setScrollImages(Res("scroll/v_small/scup.png"), Res("scroll/v_small/scup_h.png"),
                          Res("scroll/v_small/scup_p.png"), Res("scroll/v_small/scup_d.png"),
                          Res("scroll/v_small/scdwn.png"), Res("scroll/v_small/scdwn_h.png"),
                          Res("scroll/v_small/scdwn_p.png"), Res("scroll/v_small/scdwn_d.png"),
                          Res("scroll/v_small/scrub.png"), Res("scroll/v_small/scrub_h.png"),
                          Res("scroll/v_small/scrub_p.png"), Res("scroll/v_small/scrub.png"),
                          Res("scroll/v_small/scroll_bk.png"));
    list->setButtonImages(Res("combo_box/combobox_new.png"), Res("combo_box/combobox_new_h.png"),
                          Res("combo_box/combobox_new_p.png"), Res("combo_box/combobox_new_d.png"));
    list->setListViewImage(Res("combo_box/combo_box_bg.png"));
    list->saveHeights();
    list->setListViewVisible(false);
    list->m_button->color = QColor(255, 255, 255);
    list->m_button->font = BoldArial12();
    list->m_button->textOffsetX = 7;
    list->m_button->textOffsetY = 12;
    list->m_button->setToolTip(tr("Associate event"));
}

void BeforeYouStartWindow::LoadEvents()
{
    // With at most one entry the reference is the loopback address and no address is asked for;
    // with more, entries are compared with the address the API module reports.
    QString reference = QStringLiteral("127.0.0.1");
    if (m_entryPoints && m_entryPoints->size() > 1)
        reference = APIModule::getInstance()->GetMyIP();
    // best starts at 0, so an entry must score above 0 to be picked, and ties keep the earlier
    // entry: scores 2, 3, 3 pick row 1, and scores of all 0 leave row 0.
    int best = 0;
    int bestIndex = 0;
    if (m_entryPoints) {
        for (int i = 0; i < m_entryPoints->size(); ++i) {
            const QString &ip = m_entryPoints->at(i).m_ip;
            m_comboEntryPoints->addItem(ip, QString());
            const int shared = CompareIP(reference, ip);
            if (shared > best) {
                best = shared;
                bestIndex = i;
            }
        }
    }
    m_comboEntryPoints->setCurrentRow(bestIndex);
    // Fitting comes after filling because the open height depends on the row count.
    FitEntryPointList();
}

void BeforeYouStartWindow::FitEntryPointList()
{
    // The height the skinning gave the open list comes from its scroll-bar
    // images, not from its rows, and ran far past the window's bottom over
    // START and CANCEL: open, it shows its rows and ends above the buttons,
    // scrolling when they do not fit.
    ComboBox *list = m_comboEntryPoints;
    ListView *view = list->m_listView;
    const int face = list->m_closedHeight;
    // At least one row is counted, so an empty list still opens to one row's height.
    const int rows = std::max(1, list->model()->rowCount());
    // Two pixels are added to the view's row hint, and a hint below 1 counts as 1.
    const int rowHeight = std::max(1, view->sizeHintForRow(0)) + 2;
    // Room ends 4 pixels above the higher of START and CANCEL. Both sit at 268 - C and the list at
    // 155, so in the full layout room is 268 - 4 - 155 = 109.
    const int room = std::min(m_btnStart->y(), m_btnCancel->y()) - 4 - list->y();
    const int wanted = face + rows * rowHeight + 10;
    // The wanted height is capped by the room but is never less than one row. With a 28-pixel face
    // and 20-pixel rows, 3 rows want 28 + 60 + 10 = 98, which fits in 109; 6 rows want 158, so the
    // open height is 109 and the view scrolls.
    const int open = std::max(face + rowHeight + 10, std::min(wanted, room));
    list->m_openHeight = open;
    // The view sits under the face, inset 5 pixels on each side and 5 pixels above the open
    // bottom.
    view->setGeometry(5, face, list->m_listWidth - 10, open - face - 5);
    if (view->m_customScrollBar) {
        ScrollBar *bar = view->m_scrollBar;
        // The custom scroll bar is placed against the view's right edge over the view's full new
        // height.
        bar->setGeometry(view->width() - bar->width(), 0, bar->width(), view->height());
        bar->updateStyle();
    }
    // While the list is closed, the combo box keeps only its button's size.
    if (view->isHidden())
        list->resize(list->m_button->width(), list->m_button->height());
}

WebEntryPoint *BeforeYouStartWindow::getSelectedEntryPoint() const
{
    const int row = m_comboEntryPoints->currentRow();
    // No row, no list, or a row past the list's end give null; otherwise the caller receives a new
    // copy and must delete it.
    if (row < 0 || !m_entryPoints || row >= m_entryPoints->size())
        return nullptr;
    return new WebEntryPoint(m_entryPoints->at(row));
}

QRect BeforeYouStartWindow::captionRect() const
{
    // On the 416-wide face the caption spans x 25 to 390.
    return QRect(25, 0, width() - 50, 65);
}

QSize BeforeYouStartWindow::sizeHint() const
{
    return m_background.size();
}

void BeforeYouStartWindow::RepaintAllWindow()
{
    repaint();
}

void BeforeYouStartWindow::keyPressEvent(QKeyEvent *event)
{
    // The dialog's own handling stays out: Return must not end the dialog
    // while START is disabled.
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape goes through CANCEL's click, so the controller's handler ends the dialog with 0.
        m_btnCancel->click();
        break;
    case Qt::Key_Return:
    // Enter from the keypad counts the same as Return.
    case Qt::Key_Enter:
        if (m_btnStart->isEnabled())
            m_btnStart->click();
        break;
    default:
        break;
    }
}

void BeforeYouStartWindow::paintEvent(QPaintEvent *event)
{
    PaintWindowFace(this, event->rect(), m_background);
}

void BeforeYouStartWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
}

void BeforeYouStartWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
}
