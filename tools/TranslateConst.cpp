#include "tools/TranslateConst.h"

#include <QCoreApplication>

QString TranslateConst::translation(const char *text)
{
    // The application installs its translator at start; without one (or
    // without a match) Qt answers the source text.
    const QString answer = QCoreApplication::translate("TranslateConst", text);
    return answer.isEmpty() ? QString::fromUtf8(text) : answer;
}
