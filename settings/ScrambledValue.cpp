/*
 * Converts setting values to and from their stored text: each byte becomes a 32-bit word through
 * Scrambler, and the words are then written with a Base64 variant. CryptByte and DecryptByte pick
 * their tables from the byte's position and chain each word to the one before through char_bin.
 * Words must therefore be produced and consumed in one order from position 0, and the string
 * methods reset that state first. Base64Encrypt and Base64Decrypt join the two stages with a new
 * Scrambler per call, and DecryptByte's range and parity checks let a damaged value come back
 * empty.
 */
#include "settings/ScrambledValue.h"

#include "Control/DebugLog.h"

#include <vector>

namespace {

// The stored format. Each bit_code row is a permutation of the bit numbers
// 0-7; each pos_bit_code row flags 8 of 16 positions as data bits;
// arithmetic_code multipliers are non-zero and below 65536.
const unsigned char bit_code[8][8] = {
    {3, 6, 0, 5, 7, 1, 4, 2},
    {5, 2, 7, 0, 3, 6, 1, 4},
    {1, 4, 6, 3, 0, 7, 2, 5},
    {7, 0, 2, 4, 6, 5, 3, 1},
    {6, 3, 5, 1, 2, 0, 7, 4},
    {0, 7, 4, 6, 1, 3, 5, 2},
    {2, 5, 1, 7, 4, 6, 0, 3},
    {4, 1, 3, 2, 5, 6, 0, 7},
};

const unsigned char pos_bit_code[4][16] = {
    {1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1},
    {0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0},
    {1, 1, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1},
    {0, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0},
};

const uint32_t arithmetic_code[8] = {40503, 27361, 52711, 33151, 61583, 18797, 45613, 57037};

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The rule shared by both directions: everything is chosen from the
// position alone, data and partner rows always differ.
struct Rows {
    const unsigned char *data;
    const unsigned char *partner;
    const unsigned char *placement;
    uint32_t multiplier;
};

// Example: position 5 takes data row 5, partner row 0, placement row 2 and multiplier entry 2, so
// neighbouring positions use different rows.
Rows RowsFor(int position)
{
    const unsigned p = unsigned(position);
    return {bit_code[p % 8], bit_code[(p + 3) % 8], pos_bit_code[(p / 2) % 4],
            arithmetic_code[(p * 5 + 1) % 8]};
}

int Bit(unsigned value, int bit)
{
    return int((value >> bit) & 1u);
}

int SymbolValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return 0;
}

// Writes the least significant byte first; ReadWord reads the same order back, and both must agree
// with the stored format.
void AppendWord(std::string &out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out += char((word >> (8 * i)) & 0xFF);
}

uint32_t ReadWord(const unsigned char *bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

} // namespace

namespace Base64 {

// Each group of up to three bytes becomes four symbols. For example, 4 bytes reserve (4+2)/3*4 = 8
// characters: one full group, then the last byte as two symbols followed by "==".
void Encode(const unsigned char *bytes, int count, std::string &text)
{
    text.clear();
    if (count < 1)
        return;
    text.reserve(size_t((count + 2) / 3 * 4));
    for (int i = 0; i < count; i += 3) {
        const int n = count - i < 3 ? count - i : 3;
        uint32_t group = uint32_t(bytes[i]) << 16;
        if (n > 1)
            group |= uint32_t(bytes[i + 1]) << 8;
        if (n > 2)
            group |= uint32_t(bytes[i + 2]);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        text += n > 2 ? kAlphabet[group & 63] : '=';
    }
}

// Symbols fill the accumulator from the top, 6 bits each, and a full quartet yields 3 bytes. A '='
// in the third slot flushes 1 byte and in the fourth slot 2 bytes, matching how Encode pads.
int Decode(const std::string &text, unsigned char *buffer)
{
    int written = 0;
    uint32_t accumulator = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const int q = int(i % 4);
        if (text[i] == '=') {
            buffer[written++] = (accumulator >> 16) & 0xFF;
            if (q == 3)
                buffer[written++] = (accumulator >> 8) & 0xFF;
            return written;
        }
        accumulator |= uint32_t(SymbolValue(text[i])) << (6 * (3 - q));
        if (q == 3) {
            buffer[written++] = (accumulator >> 16) & 0xFF;
            buffer[written++] = (accumulator >> 8) & 0xFF;
            buffer[written++] = accumulator & 0xFF;
            accumulator = 0;
        }
    }
    return written;
}

// Gives an upper bound of three bytes per four characters: 8 characters give 6, and 10 give 8.
int GetDataLength(int length)
{
    return length - length / 4;
}

} // namespace Base64

// The 16-bit word puts the byte's bits, in the data row's order, at the 8 flagged positions. Each
// other position holds the XOR of the bits the partner and data rows name at the same index.
// XORing with the previous word chains the bytes, and since both the word and the multiplier are
// below 65536, the product fits in 32 bits.
uint32_t Scrambler::CryptByte(unsigned char byte)
{
    const Rows r = RowsFor(char_pos);
    uint32_t word = 0;
    int data = 0, parity = 0;
    for (int position = 0; position < 16; ++position) {
        if (r.placement[position]) {
            word |= uint32_t(Bit(byte, r.data[data])) << position;
            ++data;
        } else {
            word |= uint32_t(Bit(byte, r.partner[parity]) ^ Bit(byte, r.data[parity])) << position;
            ++parity;
        }
    }
    const uint32_t out = (word ^ char_bin) * r.multiplier;
    char_bin = word;
    ++char_pos;
    return out;
}

unsigned char Scrambler::DecryptByte(uint32_t word)
{
    const Rows r = RowsFor(char_pos);
    const uint32_t x = word / r.multiplier;
    // A word that is not an exact multiple, or too large, was never written
    // by CryptByte.
    if (word % r.multiplier != 0 || x > 0xFFFF)
        decrypt_error = 1;
    const uint32_t w = x ^ char_bin;
    // The unchained word becomes the next position's chain value even when this one failed, so
    // bytes after an error are unreliable; the string methods stop at the first error.
    char_bin = w;
    unsigned result = 0;
    int data = 0;
    for (int position = 0; position < 16; ++position)
        if (r.placement[position])
            result |= unsigned(Bit(w, position)) << r.data[data++];
    int parity = 0;
    // Recomputes every parity bit from the recovered byte; any mismatch with the stored bit marks
    // the value damaged.
    for (int position = 0; position < 16; ++position) {
        if (r.placement[position])
            continue;
        if ((Bit(result, r.partner[parity]) ^ Bit(result, r.data[parity])) != Bit(w, position))
            decrypt_error = 1;
        ++parity;
    }
    ++char_pos;
    return static_cast<unsigned char>(result);
}

void Scrambler::CryptString(const char *chars, int count, std::string &out)
{
    char_pos = 0;
    char_bin = 0;
    out.clear();
    out.reserve(size_t(CryptStringLength(count)));
    for (int i = 0; i < count; ++i)
        AppendWord(out, CryptByte(static_cast<unsigned char>(chars[i])));
}

// Each character uses two positions, low byte first, so character i occupies words 2i and 2i+1 and
// takes 8 output bytes.
bool Scrambler::CryptString(const wchar_t *chars, int count, std::string &out)
{
    char_pos = 0;
    char_bin = 0;
    out.clear();
    for (int i = 0; i < count; ++i) {
        const uint32_t c = uint32_t(chars[i]);
        if (c > 0xFFFF) {
            out.clear();
            return false;
        }
        AppendWord(out, CryptByte(c & 0xFF));
        AppendWord(out, CryptByte((c >> 8) & 0xFF));
    }
    return true;
}

bool Scrambler::DecryptString(const unsigned char *bytes, int count, std::string &out)
{
    char_pos = 0;
    char_bin = 0;
    decrypt_error = 0;
    out.clear();
    // A trailing run shorter than one word is ignored.
    for (int i = 0; i + 4 <= count; i += 4) {
        out += char(DecryptByte(ReadWord(bytes + i)));
        if (decrypt_error) {
            out.clear();
            return false;
        }
    }
    return true;
}

bool Scrambler::DecryptString(const unsigned char *bytes, int count, std::wstring &out)
{
    char_pos = 0;
    char_bin = 0;
    decrypt_error = 0;
    out.clear();
    // Reads word pairs; a trailing run shorter than 8 bytes is ignored.
    for (int i = 0; i + 8 <= count; i += 8) {
        const unsigned low = DecryptByte(ReadWord(bytes + i));
        const unsigned high = DecryptByte(ReadWord(bytes + i + 4));
        out += wchar_t(low | high << 8);
        if (decrypt_error) {
            out.clear();
            return false;
        }
    }
    return true;
}

void Base64Encrypt(const std::string &in, std::string &out)
{
    Scrambler scrambler;
    std::string bytes;
    scrambler.CryptString(in.data(), int(in.size()), bytes);
    Base64::Encode(reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()), out);
}

bool Base64Encrypt(const std::wstring &in, std::string &out)
{
    Scrambler scrambler;
    std::string bytes;
    if (!scrambler.CryptString(in.data(), int(in.size()), bytes)) {
        DebugLog("Base64Encrypt: a character above U+FFFF cannot be stored in this form; value refused");
        out.clear();
        return false;
    }
    Base64::Encode(reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()), out);
    return true;
}

namespace {
// Decodes into a buffer sized by GetDataLength and hands only the byte count Decode reported to
// the scrambler.
template <class String>
bool DecryptInto(const std::string &in, String &out)
{
    std::vector<unsigned char> buffer(size_t(Base64::GetDataLength(int(in.size()))) + 1);
    const int length = Base64::Decode(in, buffer.data());
    Scrambler scrambler;
    return scrambler.DecryptString(buffer.data(), length, out);
}
} // namespace

bool Base64Decrypt(const std::string &in, std::string &out)
{
    return DecryptInto(in, out);
}

bool Base64Decrypt(const std::string &in, std::wstring &out)
{
    return DecryptInto(in, out);
}
