#pragma once
// Runs act on a dialog of class Dialog once it shows, inside the dialog's
// own loop (the sender is blocked meanwhile); a dialog still open
// afterwards is ended with fallback, and stayedOpen says so, so no test
// hangs. Main thread.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

template <class Dialog>
class OnShown
{
public:
    OnShown(std::function<void(Dialog *)> act, int fallback = 0) : m_act(std::move(act)), m_fallback(fallback)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<Dialog *>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                m_timer.stop();
                ++count;
                m_act(dialog);
                if (dialog->isVisible()) {
                    stayedOpen = true;
                    dialog->done(m_fallback);
                }
                return;
            }
        });
        m_timer.start(5);
    }
    int count = 0;
    bool stayedOpen = false;

private:
    std::function<void(Dialog *)> m_act;
    const int m_fallback;
    QTimer m_timer;
};
