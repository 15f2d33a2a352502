/*
 * Builds the save-recording prompt from a background image file, painting its title and
 * instruction into it once. It adds a red DELETE and a green SAVE button and a bold name field
 * that takes focus. The textChanged connection keeps SAVE enabled only while the field holds text.
 * Keys are handled here rather than by the dialog: Escape clicks DELETE, and Return or Enter end
 * with 0 when a name exists.
 */
#include "ui/dialogs/SaveRecordingWindow.h"

#include "toolkit/Button.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Edit.h"
#include "toolkit/WindowImages.h"
#include "tools/Fonts.h"
#include "tools/TextStyle.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>

namespace {

// The disabled caption: the shared disabled style's dark grey vanished on
// the dark disabled face of these buttons, so SAVE, disabled until a name
// is typed, could not be read. The same face and size in a grey that
// stays readable there and still reads as disabled beside the white.
const TextStyle &DisabledCaptionStyle()
{
    // Static, so every button receives the address of the same object, built on first call and
    // kept afterwards. Size and family are copied from the shared disabled style; only the colour
    // differs.
    static const TextStyle style(TextStyle::style_button_colored_disable_11.size,
                                 TextStyle::style_button_colored_disable_11.family, false, true, true, 0xFF8C8C8C, 0,
                                 false, 0, 0);
    return style;
}

Button *MakeButton(QWidget *parent, const QRect &place, const char *colour, const QString &text, const char *icon,
                   const char *disabledIcon)
{
    // With colour "red" the folder is ":/res/transp/button/button_red_20h/", and the four images
    // are normal.png, hight.png, pressed.png and disabled.png from it.
    const std::string base = std::string(":/res/transp/button/button_") + colour + "_20h/";
    Button *button = new Button(parent);
    button->setImages(base + "normal.png", base + "hight.png", base + "pressed.png", base + "disabled.png");
    // Placed before the caption: a new size reloads the images.
    button->setGeometry(place.x(), place.y(), place.width(), place.height());
    button->setTextStyled(text, &TextStyle::style_button_colored_11, &DisabledCaptionStyle(),
                          QString::fromLatin1(icon), QString::fromLatin1(disabledIcon));
    return button;
}

} // namespace

SaveRecordingWindow::SaveRecordingWindow(QWidget *parent) : CustomDialog(parent)
{
    m_background = QPixmap(QStringLiteral(":/res/transp/SaveRecordingWindow/background.png"));
    {
        QPainter painter(&m_background);
        painter.drawImage(QPoint(32, 34), TextStyle::style_label_white.GenerateTextImage(tr("SAVE YOUR RECORDING")));
        painter.drawImage(QPoint(42, 68),
                          TextStyle::style_label_white_12.GenerateTextImage(tr("Name your recording to save:")));
    }
    setWindowFlags(CustomDialog::WndFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Tolvane Quillon - Save Recording?"));
    setGeometry(0, 0, m_background.width(), m_background.height());
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(this, nullptr);

    // Both buttons sit on one row at y 148, 26 high. DELETE spans x 40 to 207 and SAVE x 218 to
    // 379.
    m_btnDelete = MakeButton(this, QRect(40, 148, 168, 26), "red", tr("DELETE RECORDING"),
                             ":/res/transp/Icon/cross_red.png", ":/res/transp/Icon/cross_red.png");
    m_btnSave = MakeButton(this, QRect(218, 148, 162, 26), "green", tr("SAVE RECORDING"),
                           ":/res/transp/Icon/mark_green.png", ":/res/transp/Icon/mark_green_d.png");
    // The field starts empty, so SAVE starts disabled; afterwards only onTextChanged changes it.
    m_btnSave->setEnabled(false);

    m_editName = new Edit(this);
    m_editName->setGeometry(43, 88, 329, 28);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    font.setWeight(Qt4FontWeight(75));
    m_editName->setFont(font);
    m_editName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Focusing a widget before its window is shown makes it the window's focus widget, so typing
    // goes to the field once the dialog is active.
    m_editName->setFocus();
    connect(m_editName, &QLineEdit::textChanged, this, &SaveRecordingWindow::onTextChanged);
}

SaveRecordingWindow::~SaveRecordingWindow()
{
    delete m_btnDelete;
    delete m_btnSave;
    delete m_editName;
}

QSize SaveRecordingWindow::sizeHint() const
{
    return m_background.size();
}

QRect SaveRecordingWindow::captionRect() const
{
    return QRect(25, 0, width() - 25, 45);
}

void SaveRecordingWindow::reject()
{
    done(kNoChoice);
}

void SaveRecordingWindow::onTextChanged(const QString &text)
{
    // Only an empty string disables SAVE; a lone space enables it.
    m_btnSave->setEnabled(!text.isEmpty());
}

void SaveRecordingWindow::keyPressEvent(QKeyEvent *event)
{
    // The dialog's own key handling stays out: Escape must ask before
    // anything ends.
    switch (event->key()) {
    case Qt::Key_Escape:
        // The dialog does not end here: the result comes from whatever handles DELETE's click.
        m_btnDelete->click();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Both keys are listed because the main keyboard and the keypad report different codes.
        // With an empty field they do nothing, so 0 never ends the dialog from the keyboard
        // without a name.
        if (!m_editName->text().isEmpty())
            done(0);
        break;
    default:
        break;
    }
}

void SaveRecordingWindow::paintEvent(QPaintEvent *event)
{
    PaintWindowFace(this, event->rect(), m_background);
}

void SaveRecordingWindow::showEvent(QShowEvent *)
{
    // The base showEvent is not called; the window is activated so the focused name field receives
    // typing.
    activateWindow();
}

void SaveRecordingWindow::hideEvent(QHideEvent *)
{
}
