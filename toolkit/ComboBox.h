#pragma once
// The skinned drop-down: closed it is an image button whose caption shows
// the chosen item; pressed, it grows downwards inside its window to show a
// list over a stretched background, optionally with a panel button under
// the list. Picking an item, losing focus or the mouse leaving closes it.
// Items live in a DeviceListModel the combo box owns. Main thread only.

#include "toolkit/Button.h"
#include "toolkit/HandledEvent.h"
#include "toolkit/ListView.h"

#include <QIcon>
#include <QImage>
#include <QWidget>

class DeviceListModel;

class ComboBox : public QWidget
{
    Q_OBJECT
public:
    explicit ComboBox(QWidget *parent);
    ~ComboBox() override;

    void setButtonImages(QString normal, QString hover, QString pressed, QString disabled);
    void setListViewImage(QString path);
    void setListViewDownpanelImage(QString normal, QString hover, QString pressed, QString disabled, int textX, int textY,
                                   QString text);
    // Up arrow (4), down arrow (4), carriage (4), background.
    void setScrollImages(QString upNormal, QString upHover, QString upPressed, QString upDisabled, QString downNormal,
                         QString downHover, QString downPressed, QString downDisabled, QString carriageNormal,
                         QString carriageHover, QString carriagePressed, QString carriageDisabled, QString background);
    // Only after setListViewDownpanelImage created the panel.
    void setDownpanelPressedEvent(HandledEvent *hook);

    void updateGeometry();
    void correctListViewImage();
    void saveHeights()
    {
        m_openHeight = height();
        m_closedHeight = m_button->height();
    }
    void setListViewVisible(bool visible);

    void addItem(QString text, QString id);
    void addItem(QString text, QIcon markIcon, QString id);
    void addItem(QIcon icon, QString text, QString id);
    void addItems(QStringList &list);
    void clear();
    void removeItem(int row);
    int currentRow() const;
    void setCurrentRow(int row);
    void setCurrentRow(QString id);
    QString currentId() const;
    bool getItem(int row, QString &text, QString &id) const;
    DeviceListModel *model() const { return m_model; }

    void btnShowListViewPressed();

    static QImage resizeImageWidthByCropping(const QImage &image, int width);
    static QImage resizeImageHeightByCropping(const QImage &image, int height);

    QSize sizeHint() const override;

    // Public: the windows set these directly.
    ListView *m_listView;  // owned (child)
    Button *m_button;      // owned (child), the face
    Button *m_downPanel = nullptr;
    int m_listWidth = 0;
    int m_buttonWidth = 0;
    QImage m_listImage;
    EventHandler<ComboBox> m_showListHandler;
    HandledEvent *m_itemSelectedEvent = nullptr; // not owned
    int m_closedHeight = 0;
    int m_openHeight = 0;
    QString m_listImagePath;

public slots:
    void itemSelected();

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeScrollBar();
    void installModel();

    DeviceListModel *m_model = nullptr; // owned, no Qt parent
};
