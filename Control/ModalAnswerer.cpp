#include "Control/ModalAnswerer.h"

#include "Control/DebugLog.h"

#include <QGuiApplication>
#include <QPushButton>

namespace {

ModalAnswerFn &Answerer()
{
    static ModalAnswerFn fn; // main thread only
    return fn;
}

} // namespace

void SetModalAnswerer(ModalAnswerFn answerer)
{
    Answerer() = std::move(answerer);
}

bool IsHeadlessPlatform()
{
    if (!qApp)
        return true;
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

int AskModal(const ModalQuestion &q)
{
    if (Answerer())
        return Answerer()(q);

    if (IsHeadlessPlatform()) {
        const int answer = q.customButtons.isEmpty() ? int(q.defaultButton) : 0;
        DebugLog("no person to answer \"%s\" on a headless run: taking the default answer %d", q.title.isEmpty() ? q.text : q.title, answer);
        return answer;
    }

    QMessageBox box(q.icon, q.title, q.text);
    box.setInformativeText(q.informativeText);
    if (q.customButtons.isEmpty()) {
        box.setStandardButtons(q.buttons);
        box.setDefaultButton(q.defaultButton);
        return box.exec();
    }
    QList<QAbstractButton *> buttons;
    for (const QString &t : q.customButtons)
        buttons << box.addButton(t, QMessageBox::AcceptRole);
    box.setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    box.exec();
    const int index = int(buttons.indexOf(box.clickedButton()));
    // Closing the box without a button counts as the last (cancelling) one.
    return index < 0 ? int(buttons.size()) - 1 : index;
}
