/*
 * Shows a ModalQuestion as a blocking QMessageBox and returns its answer: the clicked standard
 * button's value, or, with custom buttons, the clicked button's index.
 */
#include "app/ModalBox.h"

#include <QMessageBox>
#include <QPushButton>

// These checks let the modal values below be cast straight to Qt's enums.
static_assert(int(QMessageBox::Critical) == modal::Critical && int(QMessageBox::Warning) == modal::Warning);
static_assert(int(QMessageBox::Abort) == modal::Abort && int(QMessageBox::Ignore) == modal::Ignore &&
              int(QMessageBox::Yes) == modal::Yes && int(QMessageBox::No) == modal::No &&
              int(QMessageBox::Ok) == modal::Ok && int(QMessageBox::Cancel) == modal::Cancel &&
              int(QMessageBox::Retry) == modal::Retry && int(QMessageBox::Close) == modal::Close);

int ShowModalBox(const ModalQuestion &q)
{
    QMessageBox box(QMessageBox::Icon(q.icon), q.title, q.text);
    box.setInformativeText(q.informativeText);
    if (q.customButtons.isEmpty()) {
        box.setStandardButtons(QMessageBox::StandardButtons(q.buttons));
        box.setDefaultButton(QMessageBox::StandardButton(q.defaultButton));
        return box.exec();
    }
    QList<QAbstractButton *> buttons;
    for (const QString &t : q.customButtons)
        buttons << box.addButton(t, QMessageBox::AcceptRole);
    box.setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    box.exec();
    // With three buttons and the box closed, indexOf gives -1 and the answer is 2.
    const int index = int(buttons.indexOf(box.clickedButton()));
    // Closing the box without a button counts as the last (cancelling) one.
    return index < 0 ? int(buttons.size()) - 1 : index;
}
