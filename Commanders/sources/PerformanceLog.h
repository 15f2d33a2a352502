#pragma once
// The capture nodes' performance logs: text files in the resources folder,
// where the log archive collects them.

#include <cstdio>

// Creates the file anew for writing; a planted link is not followed and only
// the user may read it. Null when there is no settings store or the file
// cannot be opened (logging stays off).
FILE *OpenPerformanceLog(const char *fileName);
