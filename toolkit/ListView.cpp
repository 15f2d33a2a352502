/*
 * Sets up a ComboBox's list: a sheet that highlights the hovered row, and a transparent palette
 * with white text that is reapplied before every paint. A ScrollBar of its own is installed as the
 * vertical bar, and horizontal scrolling is turned off.
 */
#include "toolkit/ListView.h"

#include "toolkit/ScrollBar.h"

ListView::ListView(QWidget *parent)
    : QListView(parent)
{
    // Mouse tracking lets the hover rule of the sheet apply while no button is held.
    setAttribute(Qt::WA_MouseTracking);
    setStyleSheet(QStringLiteral("QListView {border: none;}QListView::item:selected {background: transparent;color: white;"
                                 "border: 0px solid #316AC5;}QListView::item:hover {background: #316AC5;}"));
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(255, 255, 255, 0)));
    pal.setBrush(QPalette::All, QPalette::Base, QBrush(QColor(255, 255, 255, 0)));
    pal.setBrush(QPalette::All, QPalette::Text, QBrush(Qt::white));
    setPalette(pal);
    m_palette = pal;
    m_scrollBar = new ScrollBar(Qt::Vertical, this);
    setVerticalScrollBar(m_scrollBar);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollBar->setGeometry(m_scrollBar->x(), m_scrollBar->y(), 0, 0);
    m_scrollBar->updateStyle();
    // Taken again once the scroll bar is set up, so paintEvent reapplies the palette as it stands
    // at the end of construction.
    m_palette = palette();
}

ListView::~ListView() = default; // the scroll bar goes with its Qt parent

QSize ListView::sizeHint() const
{
    // The current size, so layouts keep whatever size the owner gives the list.
    return size();
}

void ListView::paintEvent(QPaintEvent *event)
{
    setPalette(m_palette);
    QListView::paintEvent(event);
}
