#pragma once
// The one form in which encoded video leaves the encoders: an access unit is
// its NAL units, each behind a 4-byte big-endian length, with the parameter
// sets kept out (they travel in the decoder configuration record instead).
// Plain functions over caller-owned buffers, so the per-picture path
// allocates nothing.

#include <cstddef>
#include <cstdint>

namespace codec {

enum : uint8_t { NAL_TYPE_SPS = 7, NAL_TYPE_PPS = 8 };

// The NAL type in the low five bits of a unit's header byte.
inline uint8_t NalType(uint8_t header) { return header & 0x1F; }
inline bool IsParameterSet(uint8_t header)
{
    return NalType(header) == NAL_TYPE_SPS || NalType(header) == NAL_TYPE_PPS;
}

// Bytes one NAL unit of length bytes takes in an access unit.
inline size_t LengthPrefixedSize(size_t length) { return length + 4; }

// Writes the 4-byte big-endian length and the unit at out; out must hold
// LengthPrefixedSize(length) bytes. Returns the bytes written.
size_t WriteLengthPrefixedNal(uint8_t *out, const uint8_t *nal, uint32_t length);

// Bytes of the AVCDecoderConfigurationRecord for one SPS and one PPS.
inline size_t AvcDecoderConfigurationRecordSize(size_t spsLength, size_t ppsLength)
{
    return spsLength + ppsLength + 11;
}

// Writes the record (version 1, profile, constraint flags and level from the
// SPS, 4-byte lengths, one SPS and one PPS) at out, which must hold
// AvcDecoderConfigurationRecordSize bytes. Both units include their header
// byte; an SPS shorter than 4 bytes or a unit longer than 65535 bytes cannot
// be described: nothing is written and 0 is returned.
size_t WriteAvcDecoderConfigurationRecord(uint8_t *out, const uint8_t *sps, size_t spsLength, const uint8_t *pps,
                                          size_t ppsLength);

} // namespace codec
