// quillon-crash-handover: started by the crash handler of the crashed
// program; zips the dump and the logs and starts the crash reporter.
#include "crash/BreakpadQt.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return BreakpadQt::RunHandover(app.arguments().mid(1));
}
