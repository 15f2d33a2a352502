#pragma once
// A short description of the machine for support: kernel, processor, memory,
// graphics and capture devices. No serial numbers or other identifiers.

#include <QString>

// Builds the summary text.
QString BuildSystemSummary();

// Replaces path by the summary; false (logged) when it cannot be written
// whole, the old file then stays as it was.
bool WriteSystemSummary(const QString &path);
