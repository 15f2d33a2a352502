/*
 * Stateless helpers: a core count, integer text and a common-prefix length.
 */
#include "tools/SmallHelpers.h"

#include <algorithm>

#include <sched.h>
#include <unistd.h>

int getCoresCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = 0;
    // The affinity mask comes first, so a process limited to 2 of 8 processors reports 2.
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        cores = CPU_COUNT(&set);
    if (cores <= 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        cores = online > 0 ? int(online) : 0;
    }
    return cores > 0 ? cores : 1;
}

QString itoqstring(int n)
{
    return QStringLiteral("%1").arg(qint64(n));
}

int CompareIP2(const QString &a, QString b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a.at(i) == b.at(i))
        ++i;
    return int(i);
}
