#pragma once
// CornerWindow: one of the fourteen marker windows that frame the capture
// region: green brackets at the corners and two grips that show the
// region's width and height. Dragging one moves its edges (or the whole
// region) through the container; releasing fits the region onto a monitor.
//
// Thread: main thread only. No locks of its own.

#include <QPoint>
#include <QWidget>

class CornerWindowsContainer;
class QPainter;

class CornerWindow : public QWidget
{
public:
    enum Type {
        TOP_LEFT = 0,
        TOP_RIGHT = 1,
        BOTTOM_LEFT = 2,
        BOTTOM_RIGHT = 3,
        TOP_MID = 4,
        LEFT_MID = 5,
        LEFT_UP = 6,
        LEFT_DOWN = 7,
        RIGHT_UP = 8,
        RIGHT_DOWN = 9,
        TOP_LEFT_COR = 10,
        TOP_RIGHT_COR = 11,
        BOT_LEFT_COR = 12,
        BOT_RIGHT_COR = 13,
    };

    // Appends itself to the container; with no parent it is a top-level
    // window at an absolute desktop position.
    CornerWindow(Type type, CornerWindowsContainer *container, QWidget *parent = nullptr);

    Type type() const { return m_type; }
    // Its top-left corner for a region with inclusive edges.
    QPoint PositionFor(const QRect &region) const;
    bool isDragging() const { return m_dragging; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void DrawTopLine(QPainter &painter);
    void DrawBottomLine(QPainter &painter);
    void DrawRightLine(QPainter &painter);
    void DrawLeftLine(QPainter &painter);

    bool m_dragging = false;
    QPoint m_lastPos; // global position of the last drag step
    Type m_type;
    CornerWindowsContainer *m_container; // not owned
    int m_width = 0;
    int m_height = 0;
};
