/*
 * Keeps one function-local translator and looks every interface text up through it.
 */
#include "Control/Translate.h"

#include <QTranslator>

QTranslator &InterfaceTranslator()
{
    static QTranslator translator;
    return translator;
}

QString TranslateText(const char *text)
{
    QString t = InterfaceTranslator().translate("GlobalCommander", text, nullptr);
    // An empty translation means none was found.
    if (t.isEmpty())
        t = QString::fromLatin1(text);
    t.replace(QLatin1String("||"), QLatin1String("\n"));
    return t;
}
