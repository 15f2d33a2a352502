#pragma once
// Stored form of the few settings that are not kept as plain text: a byte
// scrambler with a parity check (an obfuscation, not a cipher; its tables
// are fixed here and are a stored format: never change them) followed by a
// Base64 variant whose symbols 62 and 63 are '-' and '_'.
//
// Each Scrambler object keeps its own position state, and the free functions
// use a fresh one per call, so any number of threads may scramble at once.

#include <cstdint>
#include <string>

namespace Base64 {

// Clears text and appends the encoding of count bytes, completing the last
// group with '='; nothing for a count below 1.
void Encode(const unsigned char *bytes, int count, std::string &text);
// Decodes text into buffer (GetDataLength(text.size()) bytes at least) and
// returns the number of bytes written. A symbol outside the alphabet counts
// as 0; decoding ends at the first '='; an incomplete last group without
// '=' writes nothing.
int Decode(const std::string &text, unsigned char *buffer);
// Buffer size for decoding a text of length characters.
int GetDataLength(int length);

} // namespace Base64

class Scrambler
{
public:
    // One 32-bit word per byte at the current position; advances the state.
    uint32_t CryptByte(unsigned char byte);
    // One byte per word; sets the decrypt error when a parity bit differs.
    unsigned char DecryptByte(uint32_t word);

    // Narrow: 4 bytes per character. Wide: 8 bytes per character (low byte,
    // then second byte); wide characters above 0xFFFF are refused (false,
    // out empty) instead of silently losing their high bits.
    void CryptString(const char *chars, int count, std::string &out);
    bool CryptString(const wchar_t *chars, int count, std::string &out);
    // False (out empty) when any word fails its check.
    bool DecryptString(const unsigned char *bytes, int count, std::string &out);
    bool DecryptString(const unsigned char *bytes, int count, std::wstring &out);

    bool DecryptError() const { return decrypt_error != 0; }

private:
    int char_pos = 0;
    uint32_t char_bin = 0;
    int decrypt_error = 0;
};

// Scrambled bytes for a narrow string of n characters: 4n.
inline int CryptStringLength(int n)
{
    return 4 * n;
}

// Scramble then encode. The wide form returns false (out empty) for a
// character above U+FFFF; callers holding UTF-16 text pass its code units,
// which keeps such characters as surrogate pairs.
void Base64Encrypt(const std::string &in, std::string &out);
bool Base64Encrypt(const std::wstring &in, std::string &out);
// Decode then unscramble; a damaged value gives an empty string and false.
bool Base64Decrypt(const std::string &in, std::string &out);
bool Base64Decrypt(const std::string &in, std::wstring &out);
