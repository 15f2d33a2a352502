// "Tolvane Quillon CrashReporter": started by the crash hand-over, detached
// and without arguments; files "crashreport.zip" from the private crash
// folder on the issue tracker when the user asks.
#include "crashreporter/Dialog.h"

#include <QApplication>

#include <csignal>

int main(int argc, char **argv)
{
    // Progress goes to standard error, which is the crashed program's; when
    // that was a pipe whose reader has gone, a write must fail, not end us.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    // The dialog says how the program ends (closing after a failed send
    // ends with 1), so closing the window alone does not quit.
    app.setQuitOnLastWindowClosed(false);
    auto *dialog = new Dialog(nullptr);
    QObject::connect(dialog, &Dialog::programEnded, &app, [](int code) { QCoreApplication::exit(code); });
    dialog->show();
    const int code = app.exec();
    delete dialog;
    return code;
}
