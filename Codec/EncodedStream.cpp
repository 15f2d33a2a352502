/*
 * Writes the length-prefixed NAL form and the AVC decoder configuration record into buffers the
 * caller sizes with the header's size helpers.
 */
#include "Codec/EncodedStream.h"

#include <cstring>

namespace codec {

namespace {

// Writes only the low 16 bits, high byte first: 0x1234 becomes 12 34, so callers keep values at or
// below 0xFFFF.
uint8_t *PutBigEndian16(uint8_t *out, size_t value)
{
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
    return out + 2;
}

} // namespace

// A 300-byte unit is written as 00 00 01 2C followed by its bytes, and 304 is returned; a zero
// length writes only the prefix.
size_t WriteLengthPrefixedNal(uint8_t *out, const uint8_t *nal, uint32_t length)
{
    out[0] = uint8_t(length >> 24);
    out[1] = uint8_t(length >> 16);
    out[2] = uint8_t(length >> 8);
    out[3] = uint8_t(length);
    if (length)
        std::memcpy(out + 4, nal, length);
    return LengthPrefixedSize(length);
}

size_t WriteAvcDecoderConfigurationRecord(uint8_t *out, const uint8_t *sps, size_t spsLength, const uint8_t *pps,
                                          size_t ppsLength)
{
    // The SPS must reach index 3 for the profile and level bytes, and both lengths must fit the
    // 16-bit length fields.
    if (spsLength < 4 || spsLength > 0xFFFF || ppsLength == 0 || ppsLength > 0xFFFF)
        return 0;
    uint8_t *p = out;
    *p++ = 1;      // configurationVersion
    *p++ = sps[1]; // profile_idc
    *p++ = sps[2]; // constraint flags
    *p++ = sps[3]; // level_idc
    *p++ = 0xFF;   // reserved bits, lengthSizeMinusOne = 3
    *p++ = 0xE1;   // reserved bits, one sequence parameter set
    p = PutBigEndian16(p, spsLength);
    std::memcpy(p, sps, spsLength);
    p += spsLength;
    *p++ = 1; // one picture parameter set
    p = PutBigEndian16(p, ppsLength);
    std::memcpy(p, pps, ppsLength);
    p += ppsLength;
    // 6 header bytes, 2 plus the SPS, 1, and 2 plus the PPS: a 25-byte SPS and a 4-byte PPS give
    // 40, matching AvcDecoderConfigurationRecordSize.
    return size_t(p - out);
}

} // namespace codec
