#pragma once
// AudioDevicesBlob: the stored record of the configured audio inputs, read
// and written byte by byte (little-endian, no padding) so that the layout
// never depends on the compiler:
//   int32 count, int32 total (bytes of all entries; the record is total + 8),
//   then count entries of: mute u8, mono u8, source id int32, volume double,
//   id length int32 (0..255), id bytes without terminator.
// Plain functions; no state, no lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AudioDevicesBlobEntry
{
    bool mute = false;
    bool mono = false;
    int32_t sourceId = 0;
    double volume = 1.0;
    std::string deviceId;
};

namespace audio_blob {

constexpr size_t kHeaderSize = 8;
constexpr size_t kEntryFixedSize = 18;
constexpr size_t kMaxIdLength = 255;

// Appends one entry (its id cut to kMaxIdLength bytes) and returns the bytes
// it took.
size_t AppendEntry(std::string &record, const AudioDevicesBlobEntry &entry);
// Writes count and total at the front of a record whose entries follow a
// kHeaderSize gap.
void WriteHeader(std::string &record, int32_t count, int32_t total);
// The whole record of these entries.
std::string Write(const std::vector<AudioDevicesBlobEntry> &entries);

enum class HeaderCheck { Ok, TooShort, BadCount, BadSize };
// Checks the record's frame before any entry is read; count is filled when
// the record holds a header.
HeaderCheck CheckHeader(const std::string &record, int32_t &count, int32_t &total);
// Reads the entry at offset and moves offset past it. False, leaving offset,
// when the id length is outside 0..255 or the entry would reach past the
// record's end.
bool ReadEntry(const std::string &record, size_t &offset, AudioDevicesBlobEntry &entry);

// The record's bytes for a log line: printable ASCII kept, everything else
// as \xNN, at most maxBytes of the record ("..." when cut).
std::string Escaped(const std::string &record, size_t maxBytes = 512);

} // namespace audio_blob
