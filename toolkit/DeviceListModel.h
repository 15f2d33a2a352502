#pragma once
// The item model behind every ComboBox: a flat list of rows, each with a
// display text, an id, an optional decoration icon and an optional mark icon
// (the mark makes ComboBoxDelegate draw the certified badge). Views are told
// of added, removed and cleared rows. Never has a Qt parent: its combo box
// owns it. Main thread only.

#include <QIcon>
#include <QList>
#include <QStringListModel>

class DeviceListModel : public QStringListModel
{
    Q_OBJECT
public:
    static constexpr int MarkIconRole = Qt::UserRole + 2;

    explicit DeviceListModel(QObject *parent);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Nothing (an invalid value) for a row out of range or another role.
    QVariant data(const QModelIndex &index, int role) const override;

    void addItem(QString text, QString id);
    void addItem(QString text, QIcon &markIcon, QString id);
    void addItem(QIcon &icon, QString text, QString id);
    void addItem(QString text, QString secondText, QIcon &markIcon, QString id);
    void addItemDev(QString text, QString secondText, QString id);

    // Logs "DeviceListModel::getId Error index %d" for a row out of range.
    QString getId(int row) const;
    QIcon getIcon(const QModelIndex &index) const;
    int count(QString text) const;
    void removeItem(int row);
    void clear();

private:
    void append(const QString &text, const QIcon &icon, const QIcon &mark, const QString &id);

    QList<QString> m_texts;
    QList<QIcon> m_icons;
    QList<QIcon> m_markIcons;
    QList<QString> m_ids;
};
