/*
 * Builds the camera format dialog from a pre-rendered background pixmap with its labels drawn in
 * once, two styled combo boxes and three image buttons, all at fixed pixel positions. The combos
 * are handed to m_groups, which fills them and keeps the chosen format. The combo slots only
 * forward the user's picks to m_groups, and GetMediaType reads the result back from it. Each
 * button's pressed hook ends the modal loop through done() with its own result code.
 */
#include "ui/sources/CamPropertiesWindow.h"

#include "toolkit/Button.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/StyledComboBox.h"
#include "toolkit/WindowImages.h"
#include "tools/Fonts.h"
#include "tools/TextStyle.h"

#include <QComboBox>
#include <QPaintEvent>
#include <QPainter>

namespace {

const int kWidth = 317;
const int kHeight = 222;

// Every combo gets the same look: the toolkit's styled combo with a 9-pixel Arial font, placed at
// an absolute rectangle inside the dialog.
QComboBox *MakeCombo(QWidget *window, const QRect &at)
{
    QComboBox *combo = ComboBoxCreateWithStyle(window, false);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(9);
    font.setWeight(Qt4FontWeight(50));
    combo->setFont(font);
    combo->setGeometry(at);
    return combo;
}

} // namespace

CamPropertiesWindow::CamPropertiesWindow(QWidget *parent) : CustomDialog(parent)
{
    // The labels are painted into this pixmap once, so paintEvent only copies it.
    m_background = QPixmap::fromImage(PrepareWindowImage(kWidth, kHeight, 45));
    DrawBackgroundTexts();

    // Translucency must be asked for before the native window exists.
    setWindowFlags(WndFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Tolvane Quillon - Camera Settings"));
    setGeometry(0, 0, kWidth, kHeight);
    // Centering comes after setGeometry so that it works from the final 317 by 222 size.
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(this, nullptr);

    // Both combos share the column at x=120, 128 wide; the size row sits 25 pixels above the
    // colour-space row.
    m_comboMediaType = MakeCombo(this, QRect(120, 95, 128, 20));
    m_comboVideoFormat = MakeCombo(this, QRect(120, 120, 128, 20));
    // activated only: the fills must not read as the user's choice.
    connect(m_comboVideoFormat, &QComboBox::activated, this, &CamPropertiesWindow::comboVideoFormatChanged);
    connect(m_comboMediaType, &QComboBox::activated, this, &CamPropertiesWindow::comboMediaTypeChanged);

    CreateButtons();
}

CamPropertiesWindow::~CamPropertiesWindow()
{
    // Deleting a child widget detaches it from the dialog, so the base class's child cleanup does
    // not delete these buttons a second time.
    delete m_btnClose;
    m_btnClose = nullptr;
    delete m_btnSave;
    m_btnSave = nullptr;
    delete m_btnCancel;
    m_btnCancel = nullptr;
}

void CamPropertiesWindow::DrawBackgroundTexts()
{
    QPainter painter(&m_background);
    painter.drawImage(QPoint(40, 74), TextStyle::style_label_white_11.GenerateTextImage(tr("CAM PROPERTIES")));
    const QImage size = TextStyle::style_label_gray.GenerateTextImage(tr("Size"));
    // Each label image is shifted left by its own width so that its right edge lands at x=110, ten
    // pixels before the combos; a 24-pixel-wide image would start at 86.
    painter.drawImage(QPoint(110 - size.width(), 100), size);
    const QImage space = TextStyle::style_label_gray.GenerateTextImage(tr("Color Space"));
    painter.drawImage(QPoint(110 - space.width(), 124), space);
}

void CamPropertiesWindow::CreateButtons()
{
    m_btnClose = new Button(this);
    m_btnClose->setImages(":/res/transp/close.png", ":/res/transp/close_h.png", ":/res/transp/close_p.png",
                          ":/res/transp/close_d.png");
    m_btnClose->move(buttonClosePos());
    // The handler members live as long as the dialog, and the buttons are deleted in the
    // destructor body before those members go, so the hook pointers never outlive their targets.
    m_btnClose->setPressedEvent(&m_closeHandler);

    m_btnCancel = new Button(this);
    m_btnCancel->setImages(":/res/transp/button/button_red_20h/normal.png",
                           ":/res/transp/button/button_red_20h/hight.png",
                           ":/res/transp/button/button_red_20h/pressed.png",
                           ":/res/transp/button/button_red_20h/disabled.png");
    // Cancel and Save sit side by side at y=157, each 100 wide, with a 5-pixel gap: 55..155 and
    // 160..260.
    m_btnCancel->setGeometry(55, 157, 100, 26);
    m_btnCancel->setTextStyled(tr("CANCEL"), &TextStyle::style_button_colored_11, &TextStyle::style_button_colored,
                               QStringLiteral(":/res/transp/Icon/cross_norm.png"), QString());
    m_btnCancel->setPressedEvent(&m_cancelHandler);

    m_btnSave = new Button(this);
    m_btnSave->setImages(":/res/transp/button/button_green_20h/normal.png",
                         ":/res/transp/button/button_green_20h/hight.png",
                         ":/res/transp/button/button_green_20h/pressed.png",
                         ":/res/transp/button/button_green_20h/disabled.png");
    m_btnSave->setGeometry(160, 157, 100, 26);
    m_btnSave->setTextStyled(tr("SAVE"), &TextStyle::style_button_colored_11, &TextStyle::style_button_colored,
                             QStringLiteral(":/res/transp/Icon/mark_norm.png"), QString());
    m_btnSave->setPressedEvent(&m_saveHandler);
}

void CamPropertiesWindow::InitMediaTypes(const MediaTypeList &types, MediaTypePtr current)
{
    // Both combos are passed so that m_groups can fill them and preselect current; until this is
    // called, the combos hold no items.
    m_groups.Init(types, current, m_comboVideoFormat, m_comboMediaType);
}

MediaTypePtr CamPropertiesWindow::GetMediaType() const
{
    return m_groups.Chosen();
}

void CamPropertiesWindow::FillComboMediaType()
{
    m_groups.Fill(m_comboMediaType);
}

void CamPropertiesWindow::comboVideoFormatChanged(int index)
{
    // The index follows the colour-space combo's own order, and SelectGroup also receives the size
    // combo.
    m_groups.SelectGroup(index, m_comboMediaType);
}

void CamPropertiesWindow::comboMediaTypeChanged(int index)
{
    m_groups.Choose(index);
}

void CamPropertiesWindow::onbtnCloseOccured()
{
    done(RESULT_CLOSE);
}

void CamPropertiesWindow::onbtnSaveOccured()
{
    done(RESULT_SAVE);
}

void CamPropertiesWindow::onbtnCancelOccured()
{
    done(RESULT_CANCEL);
}

void CamPropertiesWindow::reject()
{
    // QDialog's own reject ends with 0, which is SAVE here.
    done(RESULT_CANCEL);
}

QRect CamPropertiesWindow::captionRect() const
{
    // This leaves 25-pixel margins at each side and is 65 high, so the 317-wide dialog gets a 267
    // by 65 band along the top.
    return QRect(25, 0, width() - 50, 65);
}

QSize CamPropertiesWindow::sizeHint() const
{
    return m_background.size();
}

void CamPropertiesWindow::paintEvent(QPaintEvent *event)
{
    PaintWindowFace(this, event->rect(), m_background);
}
