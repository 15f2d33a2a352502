#pragma once
// Small helpers shared by every layer.

#include <QString>
#include <utility>

// Processor cores this process may run on (its affinity mask), else the
// online processors, never less than 1.
int getCoresCount();

// The decimal text of n ("-12" for -12).
QString itoqstring(int n);

// The length of the leading part two texts share, in UTF-16 code units: 0
// when either is empty, the shorter length when one starts the other. Picks
// the ingest address nearest to the user's own public address.
int CompareIP2(const QString &a, QString b);
// The same, under the name the stream settings dialog uses.
inline int CompareIP(const QString &a, QString b) { return CompareIP2(a, std::move(b)); }
