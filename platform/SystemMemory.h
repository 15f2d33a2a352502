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

// Sets the C library's allocator for a program that makes and frees
// screen-sized pictures on many threads: blocks of kPictureBlockBytes and
// more get mappings of their own and go back to the system when freed
// (glibc otherwise raises that bound to the largest block freed, and later
// pictures stay in heaps it keeps), and all threads share two heaps (one a
// thread otherwise, each keeping its own free pages). Nothing outside
// glibc. Main thread, once, before the node threads start.
void SetAllocatorForPictures();
constexpr unsigned kPictureBlockBytes = 1u << 20;
// Gives the free pages the C library keeps in its heaps back to the system
// (after a broadcast has let go of its pictures). Nothing outside glibc.
// Any thread.
void GiveFreedMemoryBack();
