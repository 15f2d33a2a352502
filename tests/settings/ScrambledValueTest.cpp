/*
 * Tests a Base64 coder whose last two symbols are '-' and '_', and the scrambling calls built on
 * it that store wide or byte strings as text and read them back. Local helpers wrap the
 * buffer-based decoder and the encoder into string calls, so each case can check both directions.
 * The cases pin exact encodings and how decoding handles padding, incomplete groups and foreign
 * symbols. They also pin the stored length of scrambled text, the refusal of characters above
 * U+FFFF, the detection of damage and the independence of concurrent callers.
 */
#include "settings/ScrambledValue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

std::string Decode(const std::string &text)
{
    // The buffer holds one byte more than GetDataLength and is filled with 0xEE. Only the count
    // that Decode returns is copied out, and the check below makes sure that count never exceeds
    // GetDataLength.
    std::vector<unsigned char> buffer(size_t(Base64::GetDataLength(int(text.size()))) + 1, 0xEE);
    const int n = Base64::Decode(text, buffer.data());
    EXPECT_LE(n, Base64::GetDataLength(int(text.size())));
    return std::string(reinterpret_cast<const char *>(buffer.data()), size_t(n));
}

std::string Encode(const std::string &bytes)
{
    // The output starts out non-empty, so the empty case proves that Encode replaces the text
    // instead of appending to it.
    std::string text = "stale";
    Base64::Encode(reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()), text);
    return text;
}

} // namespace

TEST(ScrambledValueTest, Base64VariantEncodesLikeRfc4648WithOwnSymbols)
{
    struct Case {
        const char *name;
        std::string bytes;
        const char *text;
    } cases[] = {
        {"empty", "", ""},
        {"one byte", "A", "QQ=="},
        {"two bytes", "AB", "QUI="},
        {"three bytes", "ABC", "QUJD"},
        {"symbol 62 and 63", std::string("\xfb\xef\xff", 3), "--__"},
        {"url", "rtmp://127.0.0.1:1935/quillon_test", "cnRtcDovLzEyNy4wLjAuMToxOTM1L3F1aWxsb25fdGVzdA=="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(c.bytes), c.text);
        EXPECT_EQ(Decode(c.text), c.bytes);
    }
    // Eight symbols make two groups of three bytes, which gives 6; the length counts padded
    // symbols as well.
    EXPECT_EQ(Base64::GetDataLength(8), 6);
    EXPECT_EQ(Base64::GetDataLength(0), 0);
}

TEST(ScrambledValueTest, Base64DecodeStopsAtPaddingAndDropsIncompleteGroups)
{
    // Expected bytes are written as std::string with an explicit length wherever they contain zero
    // bytes.
    struct Case {
        const char *name;
        const char *text;
        std::string bytes;
    } cases[] = {
        {"incomplete last group", "QUJDQU", "ABC"},
        {"nothing after the first '=' is read", "QQ==QUJD", "A"},
        {"'=' opening a group writes a zero byte", "QUJD=", std::string("ABC\0", 4)},
        {"outside the alphabet counts as zero", "Q*==", std::string("@")},
        {"standard symbols are not ours", "++++", std::string(3, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.text), c.bytes);
    }
}

TEST(ScrambledValueTest, ScrambledTextsRoundTrip)
{
    struct Case {
        const char *name;
        std::wstring text;
    } wide[] = {
        {"empty", L""},
        {"ascii", L"user@example.com"},
        {"accented", L"Zo\u00eb M\u00fcller-Stra\u00dfe"},
        {"cyrillic", L"\u041f\u0440\u0438\u0432\u0435\u0442"},
        {"surrogate units", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
        {"top of the BMP", std::wstring{wchar_t(0xFFFF), wchar_t(1)}},
    };
    for (const Case &c : wide) {
        SCOPED_TRACE(c.name);
        std::string stored;
        ASSERT_TRUE(Base64Encrypt(c.text, stored));
        // Padded Base64 of n bytes is (n+2)/3*4 symbols, so each character takes eight stored
        // bytes; for six characters that is (48+2)/3*4 = 64.
        EXPECT_EQ(stored.size(), (c.text.size() * 8 + 2) / 3 * 4);
        // The output starts as "stale", so a passing check proves that Decrypt overwrites it.
        std::wstring back = L"stale";
        EXPECT_TRUE(Base64Decrypt(stored, back));
        EXPECT_EQ(back, c.text);
        std::string again;
        Base64Encrypt(c.text, again);
        EXPECT_EQ(again, stored); // state is reset per string
    }

    std::string bytes;
    // All 256 byte values go through the byte-string overload.
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    std::string stored, back;
    Base64Encrypt(bytes, stored);
    ASSERT_TRUE(Base64Decrypt(stored, back));
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(CryptStringLength(5), 20);

    // The stored form does not show the text.
    Base64Encrypt(std::string("secret"), stored);
    EXPECT_EQ(stored.find("secret"), std::string::npos);
    // The stored text must also differ from plain Base64 of the same text.
    EXPECT_NE(stored, Encode("secret"));
}

// A character above U+FFFF used to lose its high bits silently.
TEST(ScrambledValueTest, WideCharacterAboveBmpIsRefused)
{
    std::string stored = "stale";
    EXPECT_FALSE(Base64Encrypt(std::wstring(L"a\U0001F600b"), stored));
    // A refused call must also empty an output that already held text.
    EXPECT_TRUE(stored.empty());
}

TEST(ScrambledValueTest, DamagedValuesReadAsEmpty)
{
    std::string stored;
    Base64Encrypt(std::wstring(L"refresh-token-123"), stored);
    const std::string symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    int detected = 0;
    // Every symbol before the padding is replaced in turn by the symbol 17 places later, wrapping
    // around at 64.
    for (size_t i = 0; i < stored.size() && stored[i] != '='; ++i) {
        std::string damaged = stored;
        // For example, 'A' at index 0 becomes 'R' at index 17, and '_' at index 63 becomes index
        // 80 % 64 = 16, which is 'Q'.
        damaged[i] = symbols[(symbols.find(stored[i]) + 17) % 64];
        std::wstring out = L"stale";
        const bool ok = Base64Decrypt(damaged, out);
        if (!ok) {
            // A detected change must leave the output empty instead of "stale".
            EXPECT_TRUE(out.empty());
            ++detected;
        } else {
            // only padding bits changed
            EXPECT_EQ(out, L"refresh-token-123");
        }
    }
    // At least one changed symbol must be caught.
    EXPECT_GT(detected, 0);
}

TEST(ScrambledValueTest, ConcurrentCallersDoNotShareState)
{
    std::vector<std::thread> threads;
    // Each thread counts its failures in its own slot, so no counter is shared between threads.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &failures] {
            // The texts differ only in their last letter, so a value that leaked from another
            // thread would fail the comparison.
            const std::wstring text = std::wstring(L"thread value ") + wchar_t(L'A' + t);
            for (int i = 0; i < 300; ++i) {
                std::string stored;
                Base64Encrypt(text, stored);
                std::wstring back;
                if (!Base64Decrypt(stored, back) || back != text)
                    ++failures[size_t(t)];
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
