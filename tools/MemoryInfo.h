#pragma once
// Memory figures for the statistics.

#include <cstdint>

struct MemoryInfo
{
    float ownMemoryPercent = 0;  // this process's resident share of physical memory
    float freeMemoryPercent = 0; // free memory's share of physical memory
    int ownResidentSize = 0;     // KiB
    int ownVirtualSize = 0;      // KiB; capped at INT_MAX
    int64_t freeMemory = 0;      // KiB, shared pages counted once
    int64_t physicalMemory = 0;  // KiB
};

// Reads the kernel's figures now. Fields it cannot read stay 0.
// Threads: any.
MemoryInfo GetMemoryInfo();

struct ProcessMemory;
struct PhysicalMemory;

// The figures from what the kernel reported; null for a part that could
// not be read.
MemoryInfo MakeMemoryInfo(const ProcessMemory *own, const PhysicalMemory *machine);
