/*
 * Encodes and decodes the audio-input record with explicit shifts, lowest byte first. Write
 * reserves the 8-byte header, appends each entry while summing the sizes, then fills in count and
 * total. Reading starts with CheckHeader and then calls ReadEntry from offset kHeaderSize, each
 * call moving offset past the entry it read.
 */
#include "Commanders/audio/AudioDevicesBlob.h"

#include <algorithm>
#include <cstring>

namespace audio_blob {

namespace {

// Appends lowest byte first, so 0x01020304 becomes the bytes 04 03 02 01.
void PutU32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

// Overwrites four existing bytes; the string must already reach at + 4.
void PutU32At(std::string &out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
}

uint32_t U32At(const std::string &in, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(in[at + size_t(i)])) << (8 * i);
    return v;
}

uint64_t U64At(const std::string &in, size_t at)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(uint8_t(in[at + size_t(i)])) << (8 * i);
    return v;
}

} // namespace

size_t AppendEntry(std::string &record, const AudioDevicesBlobEntry &entry)
{
    // Ids longer than 255 bytes keep only their first 255, so such an id reads back shorter than
    // it was written.
    const size_t idLength = std::min(entry.deviceId.size(), kMaxIdLength);
    record.push_back(entry.mute ? 1 : 0);
    record.push_back(entry.mono ? 1 : 0);
    PutU32(record, uint32_t(entry.sourceId));
    uint64_t bits = 0;
    // The double's bits are written as low word then high word, which equals the 8 little-endian
    // bytes that U64At reads back.
    std::memcpy(&bits, &entry.volume, sizeof bits);
    PutU32(record, uint32_t(bits & 0xffffffffu));
    PutU32(record, uint32_t(bits >> 32));
    PutU32(record, uint32_t(idLength));
    record.append(entry.deviceId, 0, idLength);
    // 18 fixed bytes are mute 1, mono 1, source id 4, volume 8 and id length 4; a 5-byte id takes
    // 23 bytes.
    return kEntryFixedSize + idLength;
}

void WriteHeader(std::string &record, int32_t count, int32_t total)
{
    // Bytes past the header are left as they are, so entries already appended survive.
    if (record.size() < kHeaderSize)
        record.resize(kHeaderSize, '\0');
    PutU32At(record, 0, uint32_t(count));
    PutU32At(record, 4, uint32_t(total));
}

std::string Write(const std::vector<AudioDevicesBlobEntry> &entries)
{
    std::string record(kHeaderSize, '\0');
    size_t total = 0;
    for (const auto &entry : entries)
        total += AppendEntry(record, entry);
    // With no entries the record is the 8-byte header alone, which CheckHeader reports as
    // TooShort.
    WriteHeader(record, int32_t(entries.size()), int32_t(total));
    return record;
}

HeaderCheck CheckHeader(const std::string &record, int32_t &count, int32_t &total)
{
    // At least one byte must follow the header; on this answer count and total are not touched.
    if (record.size() <= kHeaderSize)
        return HeaderCheck::TooShort;
    count = int32_t(U32At(record, 0));
    total = int32_t(U32At(record, 4));
    if (count <= 0)
        return HeaderCheck::BadCount;
    // The record must be exactly header plus total: ids of 3 and 4 bytes give total 21 + 22 = 43
    // and a 51-byte record.
    if (total < 0 || record.size() != size_t(total) + kHeaderSize)
        return HeaderCheck::BadSize;
    return HeaderCheck::Ok;
}

bool ReadEntry(const std::string &record, size_t &offset, AudioDevicesBlobEntry &entry)
{
    // The checks subtract only after offset is known to be inside the record, so the unsigned
    // values cannot wrap.
    if (offset > record.size() || record.size() - offset < kEntryFixedSize)
        return false;
    // The id length follows mute, mono, the source id and the volume, 14 bytes into the entry.
    const int32_t idLength = int32_t(U32At(record, offset + 14));
    if (idLength < 0 || size_t(idLength) > kMaxIdLength
        || record.size() - offset - kEntryFixedSize < size_t(idLength))
        return false;
    // Every check runs before this point, so a rejected entry leaves both entry and offset
    // unchanged.
    entry.mute = record[offset] != 0;
    entry.mono = record[offset + 1] != 0;
    entry.sourceId = int32_t(U32At(record, offset + 2));
    const uint64_t bits = U64At(record, offset + 6);
    std::memcpy(&entry.volume, &bits, sizeof bits);
    entry.deviceId.assign(record, offset + kEntryFixedSize, size_t(idLength));
    offset += kEntryFixedSize + size_t(idLength);
    return true;
}

std::string Escaped(const std::string &record, size_t maxBytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    const size_t n = std::min(record.size(), maxBytes);
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        const auto c = uint8_t(record[i]);
        // The backslash is escaped too, so a literal "\x" in the record cannot pass for an escape;
        // a byte 0x0a prints as \x0a.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(char(c));
        } else {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    if (n < record.size())
        out += "...";
    return out;
}

} // namespace audio_blob
