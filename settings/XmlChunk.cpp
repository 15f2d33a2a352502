/*
 * Turns a name and its name/value items into one "Name:item=value:item=value" line and parses such
 * a line back. Writing escapes every ':' and '=' inside names and values as %xx, so the parser can
 * split on the raw separators with std::find. Values are unescaped strictly, and a bad escape
 * throws CXmlChunkBadFormat. Names go through a lenient decoder that copies a malformed escape as
 * it stands.
 */
#include "settings/XmlChunk.h"

#include <algorithm>
#include <cstring>

namespace {

bool MustEscape(unsigned char c)
{
    // Bytes below 0x21 include the zero byte, so strchr is never asked to find it. A space (0x20)
    // is escaped as "%20".
    if (c < 0x21 || c > 0x7E)
        return true;
    return std::strchr("\"#%&':<=>\\", c) != nullptr;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void AppendEscaped(std::string &chunk, const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    // Each escaped byte becomes %xx from its high and low nibble: ':' (0x3A) gives "%3a", and 0xE9
    // gives "%e9".
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (MustEscape(c)) {
            chunk += '%';
            chunk += digits[c >> 4];
            chunk += digits[c & 0x0F];
        } else {
            chunk += ch;
        }
    }
}

// Names are escaped like values since device names hold ':' and '='. Older
// chunks wrote names raw, so a '%' without two hex digits is kept as it is.
std::string UnescapeName(const char *begin, const char *end)
{
    std::string out;
    out.reserve(size_t(end - begin));
    for (const char *p = begin; p < end;) {
        // high is read only when two more bytes follow the '%', and low only when high is a hex
        // digit. So a "%4" at the end, or "%zz", is copied byte by byte instead of throwing.
        const int high = *p == '%' && end - p >= 3 ? HexDigit(p[1]) : -1;
        const int low = high >= 0 ? HexDigit(p[2]) : -1;
        if (low < 0) {
            out += *p++;
            continue;
        }
        out += static_cast<char>(high * 16 + low);
        p += 3;
    }
    return out;
}

} // namespace

void InitSerializeToXmlChunk(std::string &chunk, const std::string &name)
{
    chunk.clear();
    AppendEscaped(chunk, name);
}

void SerializeItemToXmlChunk(std::string &chunk, const std::string &name, const std::string &value)
{
    chunk += ':';
    AppendEscaped(chunk, name);
    chunk += '=';
    AppendEscaped(chunk, value);
}

std::string UnescapeXmlChunkValue(const char *begin, const char *end)
{
    std::string out;
    out.reserve(size_t(end - begin));
    for (const char *p = begin; p < end;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        if (end - p < 3)
            throw CXmlChunkBadFormat();
        const int high = HexDigit(p[1]);
        const int low = HexDigit(p[2]);
        if (high < 0 || low < 0)
            throw CXmlChunkBadFormat();
        out += static_cast<char>(high * 16 + low);
        p += 3;
    }
    return out;
}

void UnserializeItemsFromXmlChunk(const char *data, size_t length, std::string &name,
                                  std::map<std::string, std::string> &items)
{
    const char *end = data + length;
    // With no ':' the whole chunk is the name and no item is read. Empty data gives an empty name
    // and leaves items untouched.
    const char *colon = std::find(data, end, ':');
    name = UnescapeName(data, colon);
    while (colon != end) {
        const char *itemBegin = colon + 1;
        // An item's name ends at the first '=' and its value at the next ':' or the end, so a raw
        // '=' later in the value stays part of it. A trailing ':' leaves no '=' and throws.
        const char *equals = std::find(itemBegin, end, '=');
        if (equals == end)
            throw CXmlChunkBadFormat();
        const char *valueBegin = equals + 1;
        colon = std::find(valueBegin, end, ':');
        items[UnescapeName(itemBegin, equals)] = UnescapeXmlChunkValue(valueBegin, colon);
    }
}
