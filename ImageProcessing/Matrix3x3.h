#pragma once
// A 3 x 3 colour matrix. Entry xab weights input component a in output
// component b (components by byte position in the pixel: 0 blue, 1 green,
// 2 red), so output b = x0b*in0 + x1b*in1 + x2b*in2 and every three
// consecutive members produce one output component, blue first. The member
// order is the memory layout the pixel transforms rely on.

template <typename T>
struct CMatrix3x3 {
    T x00, x10, x20;
    T x01, x11, x21;
    T x02, x12, x22;
};
