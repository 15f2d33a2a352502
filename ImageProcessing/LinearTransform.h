#pragma once
// Fixed-point 3 x 3 transform of triples of signed 16-bit values (linear-light
// pixels), in place. Output b of a triple (in0, in1, in2) is the sum over a of
// c_ab * in_a / 65536, so a coefficient of 16384 weights its input by a
// quarter of 1.0 in units of 1/16384.
//
// Transform_Generic divides the exact sum (truncating toward zero) and clamps
// to -32768..32767. Transform_SSE2 takes whole blocks of eight triples with
// each product truncated on its own (signed high half) and 16-bit saturating
// additions, diagonal then next then after next; the last count % 8 triples
// are done as in Transform_Generic. The two forms may differ by one or two.

#include <cstdint>

class CLinearTransformInt16x3 {
public:
    // coeffs[b][a] weights input component a in output component b.
    explicit CLinearTransformInt16x3(const std::int16_t (&coeffs)[3][3]);

    // count triples of buf, in place.
    void Transform_SSE2(short *buf, unsigned long count) const;
    void Transform_Generic(short *buf, unsigned long count) const;

    using TransformMember = void (CLinearTransformInt16x3::*)(short *, unsigned long) const;
    // Transform_SSE2 when SSE2Support() is true, else Transform_Generic;
    // chosen during start-up and never changed.
    static TransformMember ChosenTransform();

private:
    // (c00, c11, c22), (c10, c21, c02) and (c20, c01, c12), repeated from lane 0.
    alignas(16) std::int16_t m_coeffs[3][8];
    alignas(16) std::int16_t m_lanes[3][5][8]; // the same, per lane phase
};
