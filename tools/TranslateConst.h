#pragma once
// Translation of fixed texts that belong to no window (message-box button
// captions, quality names), in the context "TranslateConst" of the
// application's installed translator.

#include <QString>

class TranslateConst
{
public:
    // The text itself when no translation is loaded or none matches.
    static QString translation(const char *text);
};
