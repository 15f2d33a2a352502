/*
 * Creates combo boxes that share one lazily made Windows style and take their look from resource
 * style sheets; the open list's scroll bar gets its own sheet. Both factories go through Create,
 * which sets the style before the sheet. For editable boxes it swaps in the editable sheet and a
 * small bold line edit font. Two paint handlers replace QComboBox's: one elides the name before
 * the arrow area, the other draws the current icon at the right of the edit field and elides the
 * text in what is left.
 */
#include "toolkit/StyledComboBox.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace {

// Widgets point to this style without owning it; FreeStyle deletes it.
QStyle *g_style = nullptr; // main thread only

// The sheets keep the right 30 pixels of a box for its arrow.
constexpr int kArrowRoom = 30;

// Draws as QComboBox does, but a name too long for the room left of the
// arrow ends in an ellipsis instead of running under the arrow.
class ElidingComboBox : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        painter.drawComplexControl(QStyle::CC_ComboBox, opt);
        // This is applied after the frame is drawn and before the label, so only the label shows
        // the placeholder, in the placeholder colour.
        if (currentIndex() < 0 && !placeholderText().isEmpty()) {
            opt.palette.setBrush(QPalette::ButtonText, opt.palette.placeholderText());
            opt.currentText = placeholderText();
        }
        if (!isEditable()) {
            const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
            // Room ends at whichever comes first, the edit field's right edge or the arrow area.
            // For a field from 4 to 150 in a 160-pixel box, min(150, 129) gives 129 and a room of
            // 126; a 16-pixel icon takes 20 of that, leaving 106.
            int room = std::min(field.right(), width() - 1 - kArrowRoom) - field.left() + 1;
            if (!opt.currentIcon.isNull())
                room -= opt.iconSize.width() + 4;
            opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideRight, std::max(room, 0));
        }
        painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }
};

void FreeStyle()
{
    delete g_style;
    g_style = nullptr;
}

template <class Box>
Box *Create(QWidget *parent, bool editable, const char *sheet, bool readOnlyLine)
{
    auto *box = new Box(parent);
    // The list's scroll bar gets the same style and, below, its own sheet.
    box->setStyle(comboWindowsStyle());
    QScrollBar *bar = box->view()->verticalScrollBar();
    bar->setStyle(comboWindowsStyle());
    QString style = ReadStyleSheet(QStringLiteral(":/res/transp/qss/menu_list_edit.qss"));
    // No dotted focus frame round the current row of the open list.
    style += QStringLiteral("QListView { outline: none; }");
    bar->setStyleSheet(ReadStyleSheet(QStringLiteral(":/res/transp/qss/combobox_scroll.qss")));
    // An editable box ignores sheet and uses the editable sheet; a sheet that cannot be read adds
    // nothing.
    style += ReadStyleSheet(editable ? QStringLiteral(":/res/transp/qss/combobox_editable.qss") : QString::fromLatin1(sheet));
    box->setStyleSheet(style);
    if (editable) {
        box->setEditable(true);
        QLineEdit *line = box->lineEdit();
        line->setReadOnly(readOnlyLine);
        QFont f = line->font();
        f.setFamily(QStringLiteral("Arial"));
        f.setWeight(QFont::Bold);
        f.setPixelSize(10);
        line->setFont(f);
    }
    QPalette pal = box->palette();
    // A fully transparent Light colour in the disabled group keeps whatever the style draws in
    // that role from showing.
    pal.setColor(QPalette::Disabled, QPalette::Light, QColor(0, 0, 0, 0));
    box->setPalette(pal);
    return box;
}

} // namespace

QStyle *comboWindowsStyle()
{
    if (!g_style) {
        g_style = QStyleFactory::create(QStringLiteral("Windows"));
        // The pointer is cleared after deletion, so a call made after that builds a new style.
        qAddPostRoutine(FreeStyle);
    }
    return g_style;
}

QString ReadStyleSheet(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll());
}

QComboBox *ComboBoxCreateWithStyle(QWidget *parent, bool editable)
{
    return Create<ElidingComboBox>(parent, editable, ":/res/transp/qss/combobox.qss", false);
}

QComboBoxRightIcon *ComboBoxCreateWithStyleBigRight(QWidget *parent, bool editable)
{
    // When editable, the line edit is read-only: the text shows but cannot be typed.
    auto *box = Create<QComboBoxRightIcon>(parent, editable, ":/res/transp/qss/combobox_big.qss", true);
    box->setIconSize(QSize(24, 24));
    return box;
}

void QComboBoxRightIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    style()->drawComplexControl(QStyle::CC_ComboBox, &opt, &painter, this);
    QRect edit = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    painter.save();
    // Clipping to the edit field keeps the icon and text off the arrow; save and restore drop the
    // clip afterwards.
    painter.setClipRect(edit);
    if (!opt.currentIcon.isNull()) {
        const QIcon::Mode mode = (opt.state & QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled;
        const QPixmap pixmap = opt.currentIcon.pixmap(opt.iconSize, mode);
        // The width is device-independent, so a 48-pixel pixmap at device pixel ratio 2 counts as
        // 24.
        const int iconWidth = int(pixmap.deviceIndependentSize().width());
        const QRect iconRect = QStyle::alignedRect(opt.direction, Qt::AlignRight | Qt::AlignVCenter,
                                                   QSize(iconWidth + 4, edit.height()), edit);
        if (opt.editable)
            painter.fillRect(iconRect, opt.palette.brush(QPalette::Base));
        style()->drawItemPixmap(&painter, iconRect, Qt::AlignCenter, pixmap);
        // The text gives up the icon's box. A 200-pixel field starting at 0 with a 24-pixel icon
        // ends at 171, and the 1-pixel margins leave 170 for the text.
        edit.setRight(edit.right() - (iconWidth + 4));
    }
    if (!opt.currentText.isEmpty() && !opt.editable) {
        // A name too long for its room ends in an ellipsis, not cut off.
        const QRect room = edit.adjusted(1, 0, -1, 0);
        const QString text = fontMetrics().elidedText(opt.currentText, Qt::ElideRight, std::max(room.width(), 0));
        style()->drawItemText(&painter, room, QStyle::visualAlignment(opt.direction, Qt::AlignLeft | Qt::AlignVCenter),
                              opt.palette, opt.state & QStyle::State_Enabled, text);
    }
    painter.restore();
}
