#pragma once
// Small helpers shared by every layer.

#include <QString>

// Processor cores this process may run on (its affinity mask), else the
// online processors, never less than 1.
int getCoresCount();

// The decimal text of n ("-12" for -12).
QString itoqstring(int n);
