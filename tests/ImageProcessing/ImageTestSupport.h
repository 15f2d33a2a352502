#pragma once
// Helpers shared by the image library's tests: byte buffers with a sentinel
// value, random pictures, and running a body in each form of the kernels.

#include "ImageProcessing/CpuFeatures.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace image_test {

using Bytes = std::vector<uint8_t>;

// Fill value of destination bytes that a call must leave alone.
constexpr uint8_t kSentinel = 0xa5;

// Runs the body with the feature tests forced off (generic forms) and, where
// the processor has SSE2, with them on; restores the real answers afterwards.
struct FormScope {
    explicit FormScope(bool generic) { ForceGenericImageForms(generic ? 1 : 0); }
    ~FormScope() { ForceGenericImageForms(0); }
    FormScope(const FormScope &) = delete;
    FormScope &operator=(const FormScope &) = delete;
};

// The forms to test, as "generic" flags: always the generic one, and the SSE2
// one where the processor has it.
inline std::vector<bool> Forms()
{
    std::vector<bool> forms{true};
    if (SSE2Support())
        forms.push_back(false);
    return forms;
}

inline const char *FormName(bool generic)
{
    return generic ? "generic" : "sse2";
}

// The SSE2 forms do the bulk of some rows with AVX2 where the processor has
// it; SimdForms() runs a body both ways (held to SSE2 under Sse2Scope).
struct Sse2Scope {
    explicit Sse2Scope(bool limit) { LimitImageFormsToSse2(limit ? 1 : 0); }
    ~Sse2Scope() { LimitImageFormsToSse2(0); }
    Sse2Scope(const Sse2Scope &) = delete;
    Sse2Scope &operator=(const Sse2Scope &) = delete;
};

struct SimdForm {
    const char *name;
    bool limitToSse2;
};

inline std::vector<SimdForm> SimdForms()
{
    std::vector<SimdForm> forms{{"SSE2 only", true}};
    if (AVX2Support())
        forms.insert(forms.begin(), SimdForm{"with AVX2", false});
    return forms;
}

inline Bytes Random(size_t n, std::mt19937 &rng)
{
    Bytes b(n);
    for (auto &v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// A little-endian 32-bit word, as V210 stores them.
inline uint32_t Le32(const uint8_t *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

} // namespace image_test
