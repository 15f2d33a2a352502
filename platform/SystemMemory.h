#pragma once
// Memory figures of this process and of the machine, in KiB.
//
// Threads: any; every call reads the kernel's figures afresh.

#include <QByteArray>

struct ProcessMemory
{
    long long residentKiB = 0; // pages of this process in physical memory
    long long virtualKiB = 0;  // its whole address space
};

struct PhysicalMemory
{
    long long totalKiB = 0;
    // What new work can get without swapping; pages shared by several
    // processes are counted once.
    long long availableKiB = 0;
};

// From /proc/self/status and /proc/meminfo; false when the file cannot be
// read or lacks the figures.
bool ReadProcessMemory(ProcessMemory &out);
bool ReadPhysicalMemory(PhysicalMemory &out);

// The parsers behind them, over the files' text.
bool ParseProcStatus(const QByteArray &text, ProcessMemory &out);
bool ParseMemInfo(const QByteArray &text, PhysicalMemory &out);
