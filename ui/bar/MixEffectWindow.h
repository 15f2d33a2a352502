#pragma once
// MixEffectWindow: a spare window that outlines a list of rectangular
// surfaces and highlights the one under the mouse (nothing in the program
// opens it). Surfaces are shown and tracked only in mode 2, the mode it is
// made in; a mouse release there calls the owner's handler.
//
// Thread: main thread only.

#include "toolkit/HandledEvent.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

// Three texts and twelve integers; the window reads four of the integers
// (left edge, width, top edge and height, in window coordinates) and
// carries the rest along.
struct EffectSurface
{
    QString text[3];
    int value[12] = {};

    QRect rect() const { return QRect(value[0], value[4], value[2], value[6]); }
};

class MixEffectWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MixEffectWindow(QWidget *parent);
    ~MixEffectWindow() override;

    // Replaces the surfaces; does not repaint.
    void addSurfaces(std::vector<EffectSurface> surfaces);

    std::vector<EffectSurface> m_surfaces;
    int m_hovered = -1; // index under the mouse, -1 for none
    int m_mode = 2;
    HandledEvent *m_releaseHandler = nullptr; // set by the owner; not owned
    QPoint m_lastRelease;                     // of the last release in mode 2
    QImage m_background;                      // loaded, not drawn

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
