/*
 * A drop-down made of a Button, a ListView over a DeviceListModel and an optional bottom panel
 * button. The button's press hook calls btnShowListViewPressed, which opens the list by resizing
 * the widget to m_openHeight and taking focus. Losing focus, the mouse leaving or choosing an item
 * closes it again. A chosen item's text and icon are copied onto the button before
 * m_itemSelectedEvent fires. The first image calls fix m_buttonWidth and m_listWidth.
 * correctListViewImage records the open height, so it needs to run after the items are added.
 */
#include "toolkit/ComboBox.h"

#include "Control/DebugLog.h"
#include "tools/TextStyle.h"
#include "toolkit/DeviceListModel.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/WindowImages.h"

#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QPainter>

#include <cstring>

ComboBox::ComboBox(QWidget *parent)
    : QWidget(parent)
    , m_showListHandler(this, &ComboBox::btnShowListViewPressed)
{
    m_button = new Button(this);
    m_listView = new ListView(this);
    // A direct connection, so itemSelected runs inside the list's click signal.
    connect(m_listView, &QAbstractItemView::clicked, this, &ComboBox::itemSelected, Qt::DirectConnection);
    m_listView->hide();
    m_button->setPressedEvent(&m_showListHandler);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    installModel();
    m_listView->setIconSize(QSize(10, 10));
    // Only the combo takes focus, so clicks on the list or button keep it there and a real focus
    // loss reaches focusOutEvent.
    setFocusPolicy(Qt::StrongFocus);
    m_listView->setFocusPolicy(Qt::NoFocus);
    m_button->setFocusPolicy(Qt::NoFocus);
}

ComboBox::~ComboBox()
{
    // The children go first (the list holds the model), then the model.
    delete m_button;
    delete m_downPanel;
    delete m_listView;
    // The model has no parent, so it must be deleted here, after the view that uses it.
    delete m_model;
}

void ComboBox::installModel()
{
    DeviceListModel *old = m_model;
    QItemSelectionModel *oldSelection = m_listView->selectionModel();
    m_model = new DeviceListModel(nullptr);
    m_listView->setModel(m_model);
    // setModel leaves the old selection model to the caller. It and the old model are deleted only
    // once the view holds the new ones.
    delete oldSelection;
    delete old;
}

QSize ComboBox::sizeHint() const
{
    return size();
}

void ComboBox::placeScrollBar()
{
    ScrollBar *bar = m_listView->m_scrollBar;
    // Matches the list height to the bar and pins the bar to the list's right edge.
    m_listView->resize(m_listView->width(), bar->height());
    bar->setGeometry(m_listView->width() - bar->width(), 0, bar->width(), bar->height());
    bar->updateStyle();
}

void ComboBox::updateGeometry()
{
    const int B = m_button->height();
    const int P = m_downPanel ? m_downPanel->height() : 0;
    // For example, height 200, a list 100 high, a button 30 high and no panel give max(150, 135) =
    // 150.
    const int H = std::max(height() - 50, m_listView->height() + B + P + 5);
    const int W = std::max(m_button->width(), m_listWidth);
    resize(W, H);
    m_button->setGeometry(0, 0, m_buttonWidth, B);
    // The list is inset 5 pixels on each side and fills the space between the button and the
    // panel.
    m_listView->setGeometry(5, B, m_listWidth - 10, H - B - P);
    if (m_listView->m_customScrollBar)
        placeScrollBar();
    if (m_downPanel)
        m_downPanel->setGeometry(5, H - P - 5, m_listWidth - 11, P);
}

void ComboBox::setButtonImages(QString normal, QString hover, QString pressed, QString disabled)
{
    QImage images[4] = {QImage(normal), QImage(hover), QImage(pressed), QImage(disabled)};
    for (QImage &image : images)
        if (image.width() < width())
            image = resizeImageWidthByCropping(image, width());
    m_button->setImages(images[0], images[1], images[2], images[3]);
    // textRightMargin reduces the room for the button text, keeping it 25 pixels clear of the
    // right edge.
    m_button->textRightMargin = 25;
    // Only the first call fixes these widths; later calls keep them.
    if (m_buttonWidth == 0)
        m_buttonWidth = m_button->width();
    if (m_listWidth == 0)
        m_listWidth = m_button->width();
    updateGeometry();
}

void ComboBox::setListViewImage(QString path)
{
    m_listImagePath = path;
    QImage image(path);
    image = resizeImageWidthByCropping(image, m_listView->width() + 10);
    m_listImage = resizeImageHeightByCropping(image, m_listView->height() + 10);
    updateGeometry();
}

void ComboBox::setListViewDownpanelImage(QString normal, QString hover, QString pressed, QString disabled, int textX,
                                         int textY, QString text)
{
    const QImage caption = TextStyle::style_label_gray.GenerateTextImage(text);
    QImage images[4] = {QImage(normal), QImage(hover), QImage(pressed), QImage(disabled)};
    for (QImage &image : images) {
        if (image.width() < width())
            image = resizeImageWidthByCropping(image, width());
        if (!image.isNull())
            QPainter(&image).drawImage(QPoint(textX, textY), caption);
    }
    // The panel button is created once and reused on later calls.
    if (!m_downPanel) {
        m_downPanel = new Button(this);
        m_downPanel->setFocusPolicy(Qt::NoFocus);
    }
    m_downPanel->setImages(images[0], images[1], images[2], images[3]);
    if (m_listWidth == 0)
        m_listWidth = images[0].width();
    updateGeometry();
}

void ComboBox::setScrollImages(QString upNormal, QString upHover, QString upPressed, QString upDisabled, QString downNormal,
                               QString downHover, QString downPressed, QString downDisabled, QString carriageNormal,
                               QString carriageHover, QString carriagePressed, QString carriageDisabled, QString background)
{
    ScrollBar *bar = m_listView->m_scrollBar;
    if (!bar)
        return;
    bar->setTopLeftImage(upNormal, upHover, upPressed, upDisabled);
    m_listView->m_customScrollBar = true;
    // The bar is placed again after each image, since each one may change the bar's size.
    placeScrollBar();
    bar->setBottomRightImage(downNormal, downHover, downPressed, downDisabled);
    placeScrollBar();
    bar->setCarriageImage(carriageNormal, carriageHover, carriagePressed, carriageDisabled);
    placeScrollBar();
    bar->setBackgroundImage(background);
    placeScrollBar();
}

void ComboBox::setDownpanelPressedEvent(HandledEvent *hook)
{
    if (m_downPanel)
        m_downPanel->setPressedEvent(hook);
}

void ComboBox::correctListViewImage()
{
    QImage image(m_listImagePath);
    int S = 0;
    // Sums each row's drawn height plus 2. For example, three rows 18 high give 60.
    for (int row = 0; row < m_model->rowCount(); ++row)
        S += m_listView->visualRect(m_model->index(row, 0)).height() + 2;
    const int B = m_button->height();
    // With a custom bar the image height is the bar height minus 15; otherwise S minus 10 (50 in
    // the example). The member resize then adds 50 more.
    const int h = m_listView->m_customScrollBar ? m_listView->m_scrollBar->height() - 15 : S - 10;
    image = resizeImageWidthByCropping(image, m_listWidth);
    m_listImage = resizeImageHeightByCropping(image, h);
    resize(m_listWidth, B + h);
    m_listView->setGeometry(m_listView->x(), m_listView->y(), m_listWidth, S + 10);
    if (m_listView->m_customScrollBar)
        placeScrollBar();
    updateGeometry();
    // The open height is recorded after updateGeometry; a closed list then shrinks back to the
    // button.
    m_openHeight = height();
    m_closedHeight = B;
    if (m_listView->isHidden())
        resize(m_button->width(), m_button->height());
}

void ComboBox::setListViewVisible(bool visible)
{
    if (visible) {
        m_listView->show();
        resize(m_listWidth, m_openHeight);
        if (m_downPanel)
            m_downPanel->show();
    } else {
        m_listView->hide();
        resize(m_button->width(), m_button->height());
        if (m_downPanel)
            m_downPanel->hide();
    }
}

void ComboBox::btnShowListViewPressed()
{
    if (!m_listView->isHidden()) {
        clearFocus(); // the focus-out that follows closes the list
        return;
    }
    setListViewVisible(true);
    setFocus(Qt::MouseFocusReason);
}

void ComboBox::focusOutEvent(QFocusEvent *event)
{
    // Closes only while the list is showing.
    if (!m_listView->isHidden() && event->type() == QEvent::FocusOut)
        setListViewVisible(false);
}

void ComboBox::leaveEvent(QEvent *)
{
    // Leaving anywhere in the combo, the open list included, closes it.
    if (!m_listView->isHidden())
        setListViewVisible(false);
}

void ComboBox::itemSelected()
{
    const QModelIndex index = m_listView->currentIndex();
    const QString text = m_model->data(index, Qt::DisplayRole).toString();
    const QIcon icon = m_model->getIcon(index);
    m_button->setText(text);
    // The item's icon becomes a 25x17 caption image drawn at (185, 5) on the button.
    m_button->captionImage = icon.isNull() ? QImage() : icon.pixmap(QSize(25, 17), QIcon::Normal, QIcon::Off).toImage();
    m_button->captionX = 185;
    m_button->captionY = 5;
    m_button->update();
    FireHook(m_itemSelectedEvent);
    setListViewVisible(false);
}

void ComboBox::paintEvent(QPaintEvent *event)
{
    m_listView->m_scrollBar->setPageStep(0);
    if (!m_listView->isHidden()) {
        QPainter p(this);
        // The list image is 10 pixels larger than the list, so it is drawn 5 pixels above and left
        // of it.
        p.drawImage(QPoint(m_listView->x() - 5, m_listView->y() - 5), m_listImage);
    }
    QWidget::paintEvent(event);
}

void ComboBox::addItem(QString text, QString id)
{
    m_model->addItem(text, id);
}

void ComboBox::addItem(QString text, QIcon markIcon, QString id)
{
    m_model->addItem(text, markIcon, id);
}

void ComboBox::addItem(QIcon icon, QString text, QString id)
{
    m_model->addItem(icon, text, id);
}

void ComboBox::addItems(QStringList &list)
{
    // Items added this way get empty ids.
    for (const QString &s : list)
        addItem(s, QString());
}

void ComboBox::clear()
{
    // Replacing the model drops every row and the current index; the button keeps its text.
    installModel();
}

void ComboBox::removeItem(int row)
{
    m_model->removeItem(row);
}

int ComboBox::currentRow() const
{
    const QModelIndex index = m_listView->currentIndex();
    return index.isValid() ? index.row() : -1;
}

void ComboBox::setCurrentRow(int row)
{
    // Rows past the end are ignored. A negative row clears the selection and the button text. No
    // hook fires and the caption image is left as it is.
    if (!m_model || row >= m_model->rowCount())
        return;
    if (row < 0) {
        m_listView->setCurrentIndex(QModelIndex());
        m_button->setText(QString());
        return;
    }
    const QModelIndex index = m_model->index(row, 0);
    m_listView->setCurrentIndex(index);
    m_button->setText(m_model->data(index, Qt::DisplayRole).toString());
}

void ComboBox::setCurrentRow(QString id)
{
    // Selects the first row whose id matches; with no match nothing changes.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->getId(row) == id) {
            setCurrentRow(row);
            return;
        }
    }
}

QString ComboBox::currentId() const
{
    if (!m_listView) {
        DebugLog("ComboBox::currentId m_listView error");
        return QString();
    }
    // No current row (-1) gives an empty id.
    const int row = currentRow();
    if (row < 0)
        return QString();
    if (!m_model) {
        DebugLog("ComboBox::currentId model error");
        return QString();
    }
    return m_model->getId(row);
}

bool ComboBox::getItem(int row, QString &text, QString &id) const
{
    if (row < 0 || row >= m_model->rowCount())
        return false;
    text = m_model->data(m_model->index(row, 0), Qt::DisplayRole).toString();
    id = m_model->getId(row);
    return true;
}

QImage ComboBox::resizeImageWidthByCropping(const QImage &image, int width)
{
    const int w = image.width();
    if (image.isNull() || w >= width)
        return image;
    QImage result(width, image.height(), image.format());
    // Repeats column c. For example, w 10 and width 14 give c = 5: columns 0 to 5 are copied,
    // column 5 is repeated at 6 to 9, and source columns 6 to 9 land at 10 to 13.
    const int c = w / 2;
    // Bytes per pixel come from the image depth.
    const int bytes = image.depth() / 8;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *src = image.constScanLine(y);
        uchar *dst = result.scanLine(y);
        std::memcpy(dst, src, size_t(c + 1) * bytes);
        for (int x = c + 1; x <= c + (width - w); ++x)
            std::memcpy(dst + size_t(x) * bytes, src + size_t(c) * bytes, size_t(bytes));
        std::memcpy(dst + size_t(c + 1 + width - w) * bytes, src + size_t(c + 1) * bytes, size_t(w - c - 1) * bytes);
    }
    return result;
}

QImage ComboBox::resizeImageHeightByCropping(const QImage &image, int height)
{
    // Asks the shared helper for 50 pixels more than requested.
    return ::resizeImageHeightByCropping(image, height + 50);
}
