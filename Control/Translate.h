#pragma once
// The interface language, for every layer: one translator, which start-up
// loads and installs, and the lookup every interface text goes through.
// Both are safe from any thread once start-up has loaded the translator.

#include <QString>

class QTranslator;

// The one translator; lives until the program ends.
QTranslator &InterfaceTranslator();

// The translation of text in the context "GlobalCommander", or text itself
// when there is none; either way every "||" becomes a line break.
QString TranslateText(const char *text);
