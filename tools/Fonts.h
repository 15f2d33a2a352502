#pragma once
// Font names as the interface asks for them, mapped onto faces a Linux
// desktop has. Header-only so the shared test main can install the same
// substitutes without linking the tools library.

#include <QFont>

// Qt 4 weights (0-99, normal 50, demi-bold 63, bold 75) to Qt 6's OpenType
// weights (100-900). Values between two Qt 4 steps take the nearer lower step.
inline QFont::Weight Qt4FontWeight(int qt4Weight)
{
    struct Step { int qt4; QFont::Weight qt6; };
    static constexpr Step steps[] = {
        {0, QFont::Thin},    {12, QFont::ExtraLight}, {25, QFont::Light},
        {50, QFont::Normal}, {57, QFont::Medium},     {63, QFont::DemiBold},
        {75, QFont::Bold},   {81, QFont::ExtraBold},  {87, QFont::Black},
    };
    QFont::Weight result = QFont::Thin;
    for (const Step &s : steps) {
        if (qt4Weight >= s.qt4)
            result = s.qt6;
    }
    return result;
}

// "Arial", the face every skin names, as its metric-compatible Liberation
// face; "DS-Digital", the control bar's readout face, as the seven-segment
// DSEG face (fonts-dseg), which the program also embeds and loads at start.
// Called once at start, after the application object exists.
inline void InstallFontSubstitutes()
{
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("DS-Digital"), QStringLiteral("DSEG7 Classic"));
}
