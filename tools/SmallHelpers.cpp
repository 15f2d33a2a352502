#include "tools/SmallHelpers.h"

#include <sched.h>
#include <unistd.h>

int getCoresCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = 0;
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
