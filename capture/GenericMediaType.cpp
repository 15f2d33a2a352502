/*
 * Describes a captured video mode for storage. The constructor derives the format's stored name
 * and a display name such as 1920x1080p 25.00fps from size and timing. Serialize writes every
 * field as a text item of a chunk named GenericMediaType. Unserialize reads such a chunk back: it
 * checks the chunk name, parses all numbers and rejects a zero frame duration before it writes any
 * member, so a false return leaves the object unchanged.
 */
#include "capture/GenericMediaType.h"

#include "settings/XmlChunk.h"

#include "base/Exceptions.h"
#include "base/NumCoding.h"

#include <map>

namespace {

struct FormatNameRow
{
    VideoFrame::Format format;
    const char *name;
};

// Both lookups scan this table front to back and take the first match. A format with no row is
// written as UNKNOWN_FORMAT, which reads back as VideoFrame::NONE because no row holds that name.
const FormatNameRow kFormatNames[] = {
    {VideoFrame::RGB24, "BGR24"}, {VideoFrame::RGB32, "BGRA32"},   {VideoFrame::ARGB32, "ARGB32"},
    {VideoFrame::UYVY, "UYVY"},   {VideoFrame::YUVU, "YUVU"},       {VideoFrame::HDYC, "HDYC"},
    {VideoFrame::YUVS422, "YUYV"}, {VideoFrame::V210, "V210"},      {VideoFrame::H264VSOFTS, "H264VSOFT"},
};

const char kChunkName[] = "GenericMediaType";

// A missing item reads as an empty text (and so fails as a number).
std::string Item(const std::map<std::string, std::string> &items, const char *name)
{
    const auto it = items.find(name);
    return it == items.end() ? std::string() : it->second;
}

long ReadLong(const std::map<std::string, std::string> &items, const char *name)
{
    const std::string text = Item(items, name);
    long value = 0;
    base::ReadAsciiDecimalNumber(text.begin(), text.end(), value);
    return value;
}

} // namespace

GenericMediaType::GenericMediaType(VideoFrame::Format format, long width, long height, long ticksPerFrame,
                                   long ticksPerSec, bool interlaced, bool has3D)
    : StoredMediaType(FormatName(format), DisplayName(width, height, ticksPerFrame, ticksPerSec, interlaced, has3D),
                      format, int32_t(width), int32_t(height), int32_t(ticksPerFrame), int32_t(ticksPerSec),
                      interlaced, has3D)
{
}

std::string GenericMediaType::FormatName(VideoFrame::Format format)
{
    for (const FormatNameRow &row : kFormatNames)
        if (row.format == format)
            return row.name;
    return "UNKNOWN_FORMAT";
}

VideoFrame::Format GenericMediaType::FormatFromName(const std::string &name)
{
    for (const FormatNameRow &row : kFormatNames)
        if (name == row.name)
            return row.format;
    return VideoFrame::NONE;
}

std::string GenericMediaType::DisplayName(long width, long height, long ticksPerFrame, long ticksPerSec,
                                          bool interlaced, bool has3D)
{
    std::string name;
    // Negative sizes print as 0; Serialize clamps its numbers the same way.
    base::AppendDecimalUnsignedNum(name, width < 0 ? 0 : width, 1);
    name += 'x';
    base::AppendDecimalUnsignedNum(name, height < 0 ? 0 : height, 1);
    name += interlaced ? "i " : "p ";
    // Hundredths of a frame per second, rounded half up, in integers so that
    // 2997/100 stays 29.97.
    const long long hundredths =
        ticksPerFrame > 0 && ticksPerSec > 0 ? (200LL * ticksPerSec + ticksPerFrame) / (2LL * ticksPerFrame) : 0;
    // Example: 1001 ticks per frame at 30000 ticks per second gives (6000000 + 1001) / 2002 =
    // 2997, printed as 29 and 97. One tick per frame at 25 per second gives 5001 / 2 = 2500,
    // printed as 25.00. A non-positive tick count gives 0.00fps.
    base::AppendDecimalUnsignedNum(name, hundredths / 100, 1);
    name += '.';
    base::AppendDecimalUnsignedNum(name, hundredths % 100, 2);
    name += "fps";
    if (has3D)
        name += " (3D)";
    return name;
}

std::string GenericMediaType::Serialize() const
{
    auto number = [](long v) {
        std::string s;
        base::AppendDecimalUnsignedNum(s, v < 0 ? 0 : v, 1);
        return s;
    };
    std::string chunk;
    InitSerializeToXmlChunk(chunk, kChunkName);
    SerializeItemToXmlChunk(chunk, "Name", m_name);
    SerializeItemToXmlChunk(chunk, "Format", FormatName(m_format));
    SerializeItemToXmlChunk(chunk, "Width", number(m_width));
    SerializeItemToXmlChunk(chunk, "Height", number(m_height));
    SerializeItemToXmlChunk(chunk, "TicksPerFrame", number(m_ticks_per_frame));
    SerializeItemToXmlChunk(chunk, "TicksPerSec", number(m_ticks_per_sec));
    SerializeItemToXmlChunk(chunk, "Interlaced", m_interlaced ? "1" : "0");
    SerializeItemToXmlChunk(chunk, "Has3D", m_has_3d ? "1" : "0");
    return chunk;
}

bool GenericMediaType::Unserialize(const char *text, unsigned long length)
{
    std::string name;
    std::map<std::string, std::string> items;
    // Malformed XML is reported as false rather than thrown on to the caller.
    try {
        UnserializeItemsFromXmlChunk(text, length, name, items);
    } catch (const CXmlChunkBadFormat &) {
        return false;
    }
    if (name != kChunkName)
        return false;
    long width = 0, height = 0, ticksPerFrame = 0, ticksPerSec = 0;
    bool interlaced = false, has3D = false;
    try {
        width = ReadLong(items, "Width");
        height = ReadLong(items, "Height");
        ticksPerFrame = ReadLong(items, "TicksPerFrame");
        ticksPerSec = ReadLong(items, "TicksPerSec");
        // Any nonzero flag reads as true.
        interlaced = ReadLong(items, "Interlaced") != 0;
        has3D = ReadLong(items, "Has3D") != 0;
    } catch (const base::CParseError &) {
        return false;
    }
    // Stored text can hold 0, which no format has and the display name cannot divide by.
    if (ticksPerFrame == 0)
        return false;
    // A missing Name item becomes empty. An unknown Format name becomes VideoFrame::NONE, so the
    // source format name set below becomes UNKNOWN_FORMAT.
    m_name = Item(items, "Name");
    m_format = FormatFromName(Item(items, "Format"));
    m_width = int32_t(width);
    m_height = int32_t(height);
    m_ticks_per_frame = int32_t(ticksPerFrame);
    m_ticks_per_sec = int32_t(ticksPerSec);
    m_interlaced = interlaced;
    m_has_3d = has3D;
    m_src_format_name = FormatName(m_format);
    return true;
}
