/*
 * Converts the platform's raw memory readings into MemoryInfo. GetMemoryInfo passes null for a
 * reading that failed, and MakeMemoryInfo leaves that reading's fields at 0.
 */
#include "tools/MemoryInfo.h"

#include "platform/SystemMemory.h"

#include <algorithm>
#include <climits>

namespace {

int ClampToInt(long long v)
{
    return int(std::clamp<long long>(v, 0, INT_MAX));
}

} // namespace

MemoryInfo MakeMemoryInfo(const ProcessMemory *own, const PhysicalMemory *machine)
{
    MemoryInfo info;
    if (own) {
        // A sanitizer build reserves terabytes of address space.
        info.ownResidentSize = ClampToInt(own->residentKiB);
        info.ownVirtualSize = ClampToInt(own->virtualKiB);
    }
    // A total of 0 or less leaves the machine fields at 0 and avoids dividing by it. Available
    // memory is clamped to the total, so 2,000,000 of 8,000,000 KiB gives 25 and the share never
    // passes 100. The own share uses the unclamped resident figure.
    if (machine && machine->totalKiB > 0) {
        info.physicalMemory = machine->totalKiB;
        info.freeMemory = std::clamp<long long>(machine->availableKiB, 0, machine->totalKiB);
        const double total = double(machine->totalKiB);
        info.freeMemoryPercent = float(100.0 * double(info.freeMemory) / total);
        if (own)
            info.ownMemoryPercent = float(100.0 * double(own->residentKiB) / total);
    }
    return info;
}

MemoryInfo GetMemoryInfo()
{
    ProcessMemory own;
    PhysicalMemory machine;
    const bool haveOwn = ReadProcessMemory(own);
    const bool haveMachine = ReadPhysicalMemory(machine);
    return MakeMemoryInfo(haveOwn ? &own : nullptr, haveMachine ? &machine : nullptr);
}
