/*
 * Serves rows from four parallel lists of texts, icons, mark icons and ids. Every insert, remove
 * and clear changes all four together, so a row index means the same item in each. rowCount and
 * data read these lists rather than the base class's string list.
 */
#include "toolkit/DeviceListModel.h"

#include "Control/DebugLog.h"

// The parent argument is dropped and the base gets no parent.
DeviceListModel::DeviceListModel(QObject *)
    : QStringListModel(nullptr)
{
}

int DeviceListModel::rowCount(const QModelIndex &) const
{
    return int(m_texts.size());
}

QVariant DeviceListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_texts.size())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return m_texts[row];
    case Qt::DecorationRole:
        // A null icon becomes an invalid value, so the delegate's validity test marks only rows
        // given a real mark icon.
        return m_icons[row].isNull() ? QVariant() : QVariant(m_icons[row]);
    case MarkIconRole:
        return m_markIcons[row].isNull() ? QVariant() : QVariant(m_markIcons[row]);
    default:
        return QVariant();
    }
}

void DeviceListModel::append(const QString &text, const QIcon &icon, const QIcon &mark, const QString &id)
{
    const int row = int(m_texts.size());
    // Bracketing the appends with the insert signals lets attached views add the new row.
    beginInsertRows(QModelIndex(), row, row);
    m_texts.append(text);
    m_icons.append(icon);
    m_markIcons.append(mark);
    m_ids.append(id);
    endInsertRows();
}

void DeviceListModel::addItem(QString text, QString id)
{
    append(text, QIcon(), QIcon(), id);
}

void DeviceListModel::addItem(QString text, QIcon &markIcon, QString id)
{
    append(text, QIcon(), markIcon, id);
}

void DeviceListModel::addItem(QIcon &icon, QString text, QString id)
{
    append(text, icon, QIcon(), id);
}

// The second text is accepted but not stored, here and in addItemDev.
void DeviceListModel::addItem(QString text, QString, QIcon &markIcon, QString id)
{
    append(text, QIcon(), markIcon, id);
}

void DeviceListModel::addItemDev(QString text, QString, QString id)
{
    append(text, QIcon(), QIcon(), id);
}

QString DeviceListModel::getId(int row) const
{
    if (row < 0 || row >= m_ids.size()) {
        DebugLog("DeviceListModel::getId Error index %d", row);
        return QString();
    }
    return m_ids[row];
}

QIcon DeviceListModel::getIcon(const QModelIndex &index) const
{
    const int row = index.row();
    return row < 0 || row >= m_ids.size() ? QIcon() : m_icons[row];
}

int DeviceListModel::count(QString text) const
{
    return int(m_texts.count(text));
}

void DeviceListModel::removeItem(int row)
{
    // A row out of range is ignored, and no signal is sent.
    if (row < 0 || row >= m_texts.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_texts.removeAt(row);
    m_icons.removeAt(row);
    m_markIcons.removeAt(row);
    m_ids.removeAt(row);
    endRemoveRows();
}

void DeviceListModel::clear()
{
    // A reset rather than a row removal, so attached views reload all rows, and the signals are
    // sent even when the lists were already empty.
    beginResetModel();
    m_texts.clear();
    m_icons.clear();
    m_markIcons.clear();
    m_ids.clear();
    endResetModel();
}
