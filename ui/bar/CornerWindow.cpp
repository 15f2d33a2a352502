/*
 * Implements one frame marker as a translucent, frameless, always-on-top tool window; kTypes gives
 * each type its size, cursor and title. The constructor registers the marker with the container,
 * and the container later places it through PositionFor. A left-button drag reports pointer deltas
 * to the container's Move, and a button release asks the container to fit the region onto a
 * monitor. paintEvent sends each type to one of four drawing helpers; the two grips also read the
 * container's region to print its width or height.
 */
#include "ui/bar/CornerWindow.h"

#include "tools/DesktopServices.h"
#include "ui/bar/CornerWindowsContainer.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {

// A marker's title, fixed size and cursor. kTypes lists these in enum order, so kTypes[type] is
// valid only for types 0 to 13.
struct TypeInfo
{
    const char *title;
    int width;
    int height;
    Qt::CursorShape cursor;
};

// Indexed by CornerWindow::Type.
constexpr TypeInfo kTypes[] = {
    {"Tolvane Quillon - TOP_LEFT", 50, 10, Qt::SizeVerCursor},
    {"Tolvane Quillon - TOP_RIGHT", 50, 10, Qt::SizeVerCursor},
    {"Tolvane Quillon - BOTTOM_LEFT", 50, 10, Qt::SizeVerCursor},
    {"Tolvane Quillon - BOTTOM_RIGHT", 50, 10, Qt::SizeVerCursor},
    {"Tolvane Quillon - TOP_MID", 50, 20, Qt::SizeAllCursor},
    {"Tolvane Quillon - LEFT_MID", 20, 50, Qt::SizeAllCursor},
    {"Tolvane Quillon - LEFT_UP", 10, 50, Qt::SizeHorCursor},
    {"Tolvane Quillon - LEFT_DOWN", 10, 50, Qt::SizeHorCursor},
    {"Tolvane Quillon - RIGHT_UP", 10, 50, Qt::SizeHorCursor},
    {"Tolvane Quillon - RIGHT_DOWN", 10, 50, Qt::SizeHorCursor},
    {"Tolvane Quillon - TOP_LEFT_COR", 10, 10, Qt::SizeFDiagCursor},
    {"Tolvane Quillon - TOP_RIGHT_COR", 10, 10, Qt::SizeBDiagCursor},
    {"Tolvane Quillon - BOT_LEFT_COR", 10, 10, Qt::SizeBDiagCursor},
    {"Tolvane Quillon - BOT_RIGHT_COR", 10, 10, Qt::SizeFDiagCursor},
};

const QColor kGreen(50, 230, 50);
const QColor kGrey(230, 230, 230);
const QColor kDigits(250, 250, 250);

// The pen is centred on the line, so a 20-wide line along y = 0 paints only its lower 10 rows
// inside the widget. The square cap also extends each end by half the width.
void Line(QPainter &painter, const QColor &colour, int width, QPointF from, QPointF to)
{
    painter.setPen(QPen(colour, width)); // Qt's default square cap
    painter.drawLine(from, to);
}

} // namespace

CornerWindow::CornerWindow(Type type, CornerWindowsContainer *container, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
    , m_type(type)
    , m_container(container)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Registers before sizing; the marker's position comes later, from the container's
    // ApplyRegionInternal.
    m_container->AddWindow(this);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Button, QBrush(QColor(255, 255, 255, 0), Qt::SolidPattern));
    setPalette(pal);
    const TypeInfo &info = kTypes[type];
    setWindowTitle(QString::fromLatin1(info.title));
    setCursor(info.cursor);
    // Stored so that PositionFor works from the table size rather than from the live widget size.
    m_width = info.width;
    m_height = info.height;
    resize(m_width, m_height);
    WidgetDisableShadow(this);
}

// Corner markers sit 10 pixels outside the region's inclusive edges. For region
// (100,100)-(739,579), TOP_RIGHT (50 wide) goes to x = 739 - 50 + 11 = 700, covering columns 700
// to 749, and BOT_RIGHT_COR (10 high) goes to y = 580.
QPoint CornerWindow::PositionFor(const QRect &region) const
{
    const int l = region.left(), t = region.top(), r = region.right(), b = region.bottom();
    const int mx = (l + r) / 2, my = (t + b) / 2;
    const int w = m_width, h = m_height;
    switch (m_type) {
    case TOP_LEFT:
    case LEFT_UP:
    case TOP_LEFT_COR:
        return {l - 10, t - 10};
    case TOP_RIGHT:
    case RIGHT_UP:
    case TOP_RIGHT_COR:
        return {r - w + 11, t - 10};
    case BOTTOM_LEFT:
    case LEFT_DOWN:
    case BOT_LEFT_COR:
        return {l - 10, b - h + 11};
    case BOTTOM_RIGHT:
    case RIGHT_DOWN:
    case BOT_RIGHT_COR:
        return {r - w + 11, b - h + 11};
    case TOP_MID:
        // Centred on the middle column, 20 pixels above the top: for mx 419 and width 50, x is
        // 394.
        return {mx - w / 2, t - 20};
    case LEFT_MID:
        return {l - 20, my - h / 2};
    }
    // Reached only by a value outside the enum.
    return {l, t};
}

void CornerWindow::mousePressEvent(QMouseEvent *event)
{
    // Only the left button starts a drag; the position is global, so the marker's own movement
    // does not skew the next delta.
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_lastPos = event->globalPosition().toPoint();
}

void CornerWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPoint pos = event->globalPosition().toPoint();
    // Sends only the step since the last move; the container clamps it and re-places every marker.
    m_container->Move(pos.x() - m_lastPos.x(), pos.y() - m_lastPos.y(), m_type);
    m_lastPos = pos;
}

void CornerWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // Any button release fits the region onto a monitor, but only the left button ends the drag.
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    m_container->MoveToNearestDisplay();
}

void CornerWindow::paintEvent(QPaintEvent *event)
{
    // A request of exactly this size is left unpainted, as it always was.
    if (event->rect().width() == 10 && event->rect().height() == 18)
        return;
    QPainter painter(this);
    // LEFT_MID, LEFT_UP, LEFT_DOWN, TOP_LEFT_COR and BOT_LEFT_COR all fall to the default branch.
    switch (m_type) {
    case TOP_LEFT:
    case TOP_RIGHT:
    case TOP_MID:
        DrawTopLine(painter);
        break;
    case BOTTOM_LEFT:
    case BOTTOM_RIGHT:
        DrawBottomLine(painter);
        break;
    case RIGHT_UP:
    case RIGHT_DOWN:
    case TOP_RIGHT_COR:
    case BOT_RIGHT_COR:
        DrawRightLine(painter);
        break;
    default:
        DrawLeftLine(painter);
        break;
    }
}

void CornerWindow::DrawTopLine(QPainter &painter)
{
    const int w = width();
    if (m_type == TOP_LEFT) {
        // Starting at 25, the square cap pulls the start back to 15, so the bar covers columns 15
        // to 49 and rows 0 to 9.
        Line(painter, kGreen, 20, {25, 0}, {double(w), 0});
    } else if (m_type == TOP_RIGHT) {
        Line(painter, kGreen, 20, {0, 0}, {double(w - 25), 0});
    } else {
        // The 40-wide grey pen on y = 0 fills all 20 rows of the grip; the green 18-wide line runs
        // along its middle.
        Line(painter, kGrey, 40, {0, 0}, {double(w), 0});
        Line(painter, kGreen, 18, {10, 10}, {double(w - 10), 10});
        const QRect region = m_container->GetRegion();
        painter.setPen(kDigits);
        // Scaling enlarges the digits; the text rect is in the scaled coordinates.
        painter.scale(1.2, 1.2);
        painter.drawText(QRect(-4, -2, 50, 20), Qt::AlignCenter, QString::number(region.width()));
    }
}

void CornerWindow::DrawBottomLine(QPainter &painter)
{
    const double w = width(), h = height();
    if (m_type == BOTTOM_LEFT)
        Line(painter, kGreen, 20, {25, h}, {w, h});
    else
        Line(painter, kGreen, 20, {0, h}, {w - 25, h});
}

void CornerWindow::DrawRightLine(QPainter &painter)
{
    const double w = width(), h = height();
    switch (m_type) {
    case RIGHT_UP:
        Line(painter, kGreen, 20, {w, 25}, {w, h});
        break;
    case RIGHT_DOWN:
        Line(painter, kGreen, 20, {w, 0}, {w, h - 25});
        break;
    case TOP_RIGHT_COR:
        Line(painter, kGreen, 20, {w, 0}, {w, 1});
        break;
    default: // BOT_RIGHT_COR
        Line(painter, kGreen, 20, {w, h}, {w, h - 1});
        break;
    }
}

void CornerWindow::DrawLeftLine(QPainter &painter)
{
    const double h = height();
    switch (m_type) {
    case LEFT_UP:
        Line(painter, kGreen, 20, {0, 25}, {0, h});
        break;
    case LEFT_DOWN:
        Line(painter, kGreen, 20, {0, 0}, {0, h - 25});
        break;
    case TOP_LEFT_COR:
        // With the square cap, this 20-wide line covers x -10 to 10 and y -10 to 11, so it fills
        // the whole 10 by 10 marker.
        Line(painter, kGreen, 20, {0, 0}, {0, 1});
        break;
    case BOT_LEFT_COR:
        Line(painter, kGreen, 20, {0, h}, {0, h - 1});
        break;
    default: { // LEFT_MID
        Line(painter, kGrey, 40, {0, 0}, {0, h});
        Line(painter, kGreen, 18, {10, 10}, {10, h - 10});
        const QRect region = m_container->GetRegion();
        painter.setPen(kDigits);
        // Moving and turning the painter makes the height number run bottom to top along the
        // 20-pixel-wide grip.
        painter.translate(-20, 35);
        painter.rotate(-90);
        painter.scale(1.2, 1.2);
        painter.drawText(QRect(0, 0, 50, 50), Qt::AlignVCenter | Qt::AlignLeft, QString::number(region.height()));
        break;
    }
    }
}
