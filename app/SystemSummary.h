#pragma once
// A short description of the machine for support: kernel, processor, memory,
// graphics and capture devices. No serial numbers or other identifiers.

#include <QString>

// Builds the summary text.
QString BuildSystemSummary();

// Writes the summary to path (truncating it); false when the file cannot be
// written.
bool WriteSystemSummary(const QString &path);
