#include "ImageProcessing/CpuFeatures.h"

#include <atomic>
#include <cpuid.h>

namespace {

std::atomic<unsigned> g_edx{0};
std::atomic<unsigned> g_ecx{0};
std::atomic<bool> g_read{false};
std::atomic<bool> g_forceGeneric{false};
std::atomic<bool> g_limitSse2{false};

// Two threads racing through the first call both run CPUID and store the same
// words, which is harmless.
void ReadFeatures()
{
    if (g_read.load(std::memory_order_acquire))
        return;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        g_edx.store(d, std::memory_order_relaxed);
        g_ecx.store(c, std::memory_order_relaxed);
    }
    g_read.store(true, std::memory_order_release);
}

int Bit(const std::atomic<unsigned> &word, int bit)
{
    ReadFeatures();
    if (g_forceGeneric.load(std::memory_order_relaxed))
        return 0;
    return (word.load(std::memory_order_relaxed) >> bit) & 1u;
}

} // namespace

extern "C" {

int MMXSupport(void) { return Bit(g_edx, 23); }
int SSESupport(void) { return Bit(g_edx, 25); }
int SSE2Support(void) { return Bit(g_edx, 26); }
int SSE3Support(void) { return Bit(g_ecx, 0); }

int AVX2Support(void)
{
    // Checks the register saving too, which the CPUID bit alone does not.
    // The init makes the answer sound even before the program's own start.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has && !g_forceGeneric.load(std::memory_order_relaxed) && !g_limitSse2.load(std::memory_order_relaxed);
}

void ForceGenericImageForms(int force) { g_forceGeneric.store(force != 0); }
void LimitImageFormsToSse2(int limit) { g_limitSse2.store(limit != 0); }

}
