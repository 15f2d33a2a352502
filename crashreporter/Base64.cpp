/*
 * Decodes standard Base64 four characters at a time. Each character's alphabet index gives six
 * bits, and the three shifts pack 24 bits into three bytes. For example, "TWFu" gives indices 19,
 * 22, 5 and 46, which become the bytes "Man".
 */
#include "crashreporter/Base64.h"

namespace {

const std::string base64_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsBase64(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::string base64_decode(const std::string &text)
{
    std::string out;
    unsigned char group[4];
    int filled = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Padding or any character outside the alphabet ends decoding; the bytes already decoded
        // are kept.
        if (c == '=' || !IsBase64(c))
            break;
        group[filled++] = static_cast<unsigned char>(base64_chars.find(static_cast<char>(c)));
        if (filled == 4) {
            out += static_cast<char>((group[0] << 2) | (group[1] >> 4));
            out += static_cast<char>(((group[1] & 0x0f) << 4) | (group[2] >> 2));
            out += static_cast<char>(((group[2] & 0x03) << 6) | group[3]);
            filled = 0;
        }
    }
    // A short tail of three characters gives two bytes, of two one byte, of
    // one nothing.
    if (filled >= 2)
        out += static_cast<char>((group[0] << 2) | (group[1] >> 4));
    if (filled == 3)
        out += static_cast<char>(((group[1] & 0x0f) << 4) | (group[2] >> 2));
    return out;
}
