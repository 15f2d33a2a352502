// The codec kit's Annex B NAL extractor: start-code search over chunks that
// may split a start code or a unit anywhere.

#include "platform/V4Decoder.h"

#include <cstring>
#include <vector>

namespace {

// A unit larger than this cannot be a picture the recorder sends; dropping
// it keeps a stream without start codes from growing the buffer forever.
constexpr size_t kMaxUnit = 64u << 20;

struct Unit {
    size_t offset = 0; // payload start in the buffer
    size_t size = 0;
    int64_t timestamp = 0;
};

} // namespace

struct v4d_nal_extractor {
    std::vector<uint8_t> bytes; // [0, used) holds units not yet handed out and the open unit
    size_t used = 0;
    size_t scanned = 0;         // start codes are searched from here on
    bool open = false;          // a unit has started and not yet ended
    size_t openStart = 0;
    int64_t openTimestamp = 0;
    size_t skipFrom = 0;        // bytes from here up to a start code belong to no unit
    std::vector<Unit> units;    // whole units; [next, size) not yet handed out
    size_t next = 0;
    std::vector<v4_media_sample_t> samples; // one per unit, handed out by pointer

    // Drops what was handed out and the bytes no unit needs any more.
    void Compact()
    {
        size_t keep = used;
        if (next < units.size())
            keep = units[next].offset;
        else if (open)
            keep = openStart;
        else
            keep = skipFrom < scanned ? skipFrom : scanned; // a start code may be split across chunks
        if (keep == 0)
            return;
        std::memmove(bytes.data(), bytes.data() + keep, used - keep);
        used -= keep;
        scanned -= keep;
        skipFrom = skipFrom > keep ? skipFrom - keep : 0;
        if (open)
            openStart -= keep;
        units.erase(units.begin(), units.begin() + long(next));
        next = 0;
        for (Unit &u : units)
            u.offset -= keep;
    }

    void Close(size_t end)
    {
        while (end > openStart && bytes[end - 1] == 0)
            --end; // trailing zero bytes belong to no unit
        if (end > openStart)
            units.push_back(Unit{openStart, end - openStart, openTimestamp});
        open = false;
        skipFrom = end;
    }
};

extern "C" {

v4d_nal_extractor *v4d_nal_extractor_create_ex(int initialBytes, int annexB)
{
    if (annexB != 1 || initialBytes < 0)
        return nullptr;
    auto *x = new v4d_nal_extractor;
    x->bytes.resize(size_t(initialBytes > 16 ? initialBytes : 16));
    x->units.reserve(64);
    x->samples.resize(64);
    return x;
}

int v4d_nal_extractor_feed_data(v4d_nal_extractor *x, const uint8_t *data, int size, int flags, int64_t timestamp)
{
    if (!x || size < 0 || (!data && size > 0))
        return V4E_ERR_BAD_ARGUMENT;
    x->Compact();
    if (x->bytes.size() < x->used + size_t(size))
        x->bytes.resize(x->used + size_t(size));
    if (size > 0)
        std::memcpy(x->bytes.data() + x->used, data, size_t(size));
    x->used += size_t(size);

    int result = V4E_OK;
    bool dropped = false;
    const uint8_t *b = x->bytes.data();
    // Bytes outside every unit are zero fill or garbage; garbage is dropped
    // and reported.
    auto skip = [&](size_t to) {
        for (size_t k = x->skipFrom; k < to; ++k)
            if (b[k] != 0) {
                dropped = true;
                break;
            }
        if (to > x->skipFrom)
            x->skipFrom = to;
    };
    size_t i = x->scanned;
    for (; i + 2 < x->used; ++i) {
        if (b[i + 2] > 1) {
            i += 2; // no start code can begin at i, i + 1 or i + 2
            continue;
        }
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1)
            continue;
        if (x->open)
            x->Close(i);
        else
            skip(i);
        x->open = true;
        // A start code found now ends in this chunk, so the unit's first
        // byte came with this chunk's time stamp.
        x->openStart = i + 3;
        x->openTimestamp = timestamp;
        i += 2;
    }
    x->scanned = i;
    if (x->open && x->used - x->openStart > kMaxUnit) {
        x->open = false;
        x->skipFrom = x->used;
        result = V4D_ERR_TOO_LARGE;
    }
    if ((flags & V4D_FEED_UNIT_END) && x->open) {
        x->Close(x->used);
        x->scanned = x->used;
        x->skipFrom = x->used;
    } else if (!x->open) {
        skip(x->used > 2 ? x->used - 2 : 0); // the last two bytes may begin a start code
        if (flags & V4D_FEED_UNIT_END)
            skip(x->used);
    }
    if (x->samples.size() < x->units.size())
        x->samples.resize(x->units.size());
    if (dropped && result == V4E_OK)
        result = V4D_ERR_NO_START_CODE;
    return result;
}

v4_media_sample_t *v4d_nal_extractor_get_nalu(v4d_nal_extractor *x)
{
    if (!x || x->next >= x->units.size())
        return nullptr;
    const Unit &u = x->units[x->next];
    v4_media_sample_t &s = x->samples[x->next];
    ++x->next;
    s = v4_media_sample_t{};
    s.timestamp = u.timestamp;
    s.data = x->bytes.data() + u.offset;
    s.size = int32_t(u.size);
    s.frame_type = (s.data[0] & 0x1F) == 5 ? 1 : 0;
    return &s;
}

void v4d_nal_extractor_close(v4d_nal_extractor *x) { delete x; }

} // extern "C"
