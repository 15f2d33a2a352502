/*
 * Tests a text chunk format: InitSerializeToXmlChunk starts a chunk with a name, each
 * SerializeItemToXmlChunk appends a ":key=value" item, and UnserializeItemsFromXmlChunk splits a
 * chunk back into the name and a map. Reserved, control and high bytes are written as '%' and two
 * lowercase hex digits, and the reader accepts either case. The reader adds to the map it is given
 * and throws CXmlChunkBadFormat on malformed input, keeping what it had already read. Chunks with
 * raw, unescaped names still read.
 */
#include "settings/XmlChunk.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Parsed {
    std::string name;
    std::map<std::string, std::string> items;
};

// Uses a fresh Parsed each call, so the result holds only this text's name and items.
Parsed Parse(const std::string &text)
{
    Parsed p;
    UnserializeItemsFromXmlChunk(text.data(), text.size(), p.name, p.items);
    return p;
}

} // namespace

TEST(XmlChunkTest, WriterEscapesReservedAndNonPrintableBytes)
{
    std::string chunk = "old content";
    // Init replaces the string's earlier content instead of appending to it.
    InitSerializeToXmlChunk(chunk, "Cam");
    SerializeItemToXmlChunk(chunk, "Name", "A B:C");
    EXPECT_EQ(chunk, "Cam:Name=A%20B%3aC");

    struct Case {
        const char *name;
        std::string value;
        const char *expected;
    } cases[] = {
        {"all ten reserved", "\"#%&':<=>\\", ":v=%22%23%25%26%27%3a%3c%3d%3e%5c"},
        {"controls and high bytes", std::string("\x01\x7f\xc3\xa9", 4), ":v=%01%7f%c3%a9"},
        {"printable kept", "!$()*+,-./;?@[]^_`{|}~09azAZ", ":v=!$()*+,-./;?@[]^_`{|}~09azAZ"},
        {"empty value", "", ":v="},
        {"escape-looking text", "%41", ":v=%2541"},
    };
    // Each case starts from an empty string, so the output is just the appended item; "%41"
    // becomes "%2541", which shows an existing escape is not kept as one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        SerializeItemToXmlChunk(out, "v", c.value);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(XmlChunkTest, ReaderSplitsNameAndItems)
{
    Parsed p = Parse("Cam:Width=640:Height=480");
    EXPECT_EQ(p.name, "Cam");
    EXPECT_EQ(p.items, (std::map<std::string, std::string>{{"Width", "640"}, {"Height", "480"}}));

    p = Parse("JustAName");
    EXPECT_EQ(p.name, "JustAName");
    EXPECT_TRUE(p.items.empty());

    p = Parse("");
    EXPECT_EQ(p.name, "");
    EXPECT_TRUE(p.items.empty());

    p = Parse("Cam:Width=");
    EXPECT_EQ(p.items.at("Width"), "");

    p = Parse("Cam:a=1:a=2");
    // A repeated key keeps its last value.
    EXPECT_EQ(p.items.at("a"), "2");

    // A raw colon from another writer ends the value.
    p = Parse("Cam:Name=A:B=C");
    EXPECT_EQ(p.items.at("Name"), "A");
    EXPECT_EQ(p.items.at("B"), "C");

    struct Case {
        const char *name;
        const char *text;
        std::string expected;
    } escapes[] = {
        {"upper hex", "C:v=%3A", ":"},
        {"lower hex", "C:v=%3a", ":"},
        {"backslash", "C:v=%5c", "\\"},
        {"high byte", "C:v=%e9", "\xe9"},
    };
    // Escapes decode with upper- or lowercase hex, high bytes included.
    for (const Case &c : escapes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.text).items.at("v"), c.expected);
    }
}

TEST(XmlChunkTest, ReaderKeepsExistingMapEntries)
{
    std::string name;
    // Entries the chunk does not mention stay; a key it contains is overwritten.
    std::map<std::string, std::string> items{{"Keep", "1"}, {"Width", "old"}};
    const std::string text = "Cam:Width=640";
    UnserializeItemsFromXmlChunk(text.data(), text.size(), name, items);
    EXPECT_EQ(items.at("Keep"), "1");
    EXPECT_EQ(items.at("Width"), "640");
}

TEST(XmlChunkTest, MalformedChunksThrowAfterKeepingEarlierItems)
{
    struct Case {
        const char *name;
        const char *text;
    } cases[] = {
        {"no equals sign", "Cam:Width"},
        {"short escape", "Cam:Name=A%2"},
        {"percent at end", "Cam:Name=A%"},
        {"non-hex escape", "Cam:Name=A%zz"},
        {"half hex escape", "Cam:Name=%4g"},
        {"second item bad", "Cam:Ok=1:Bad"},
    };
    // Every case has a valid name before the error, so name is already set when the exception
    // leaves.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string name;
        std::map<std::string, std::string> items;
        const std::string text = c.text;
        try {
            UnserializeItemsFromXmlChunk(text.data(), text.size(), name, items);
            ADD_FAILURE() << "no exception";
        } catch (const CXmlChunkBadFormat &e) {
            EXPECT_STREQ(e.what(), "bad format of XML-friendly serialization chunk");
        }
        EXPECT_EQ(name, "Cam");
    }
    std::string name;
    std::map<std::string, std::string> items;
    const std::string text = "Cam:Ok=1:Bad";
    EXPECT_THROW(UnserializeItemsFromXmlChunk(text.data(), text.size(), name, items),
                 CXmlChunkBadFormat);
    // Items read before the bad one stay in the map after the throw.
    EXPECT_EQ(items.at("Ok"), "1");
}

TEST(XmlChunkTest, EveryByteSurvivesARoundTrip)
{
    std::string value;
    // Covers all 256 byte values, plus text that looks like an escape and a trailing high byte.
    for (int b = 0; b < 256; ++b)
        value += char(b);
    value += " %41 \xc3";
    std::string chunk;
    InitSerializeToXmlChunk(chunk, "GenericMediaType");
    SerializeItemToXmlChunk(chunk, "all", value);
    SerializeItemToXmlChunk(chunk, "pct", "%41");
    // From the first '=' on, every character must be printable ASCII other than '<', '&' and '"',
    // so the chunk needs no XML escaping as text or as a quoted attribute value.
    for (char c : chunk.substr(chunk.find('=')))
        ASSERT_TRUE(c > 0x20 && c < 0x7f && c != '<' && c != '&' && c != '"') << int(c);
    const Parsed p = Parse(chunk);
    EXPECT_EQ(p.name, "GenericMediaType");
    EXPECT_EQ(p.items.at("all"), value);
    EXPECT_EQ(p.items.at("pct"), "%41");
}

// Device names such as "usb-0000:00:14.0-1" used as names broke the chunk:
// the reader split them at ':' and '='.
TEST(XmlChunkTest, NamesAreEscapedAndOlderRawNamesStillRead)
{
    std::string chunk;
    InitSerializeToXmlChunk(chunk, "Cam usb-0000:00:14.0-1");
    SerializeItemToXmlChunk(chunk, "usb-0000:00:14.0-1=left%", "A:B");
    // Names and keys are escaped like values: space becomes %20, ':' becomes %3a, '=' becomes %3d
    // and '%' becomes %25.
    EXPECT_EQ(chunk, "Cam%20usb-0000%3a00%3a14.0-1:usb-0000%3a00%3a14.0-1%3dleft%25=A%3aB");
    std::string name;
    std::map<std::string, std::string> items;
    UnserializeItemsFromXmlChunk(chunk.data(), chunk.size(), name, items);
    EXPECT_EQ(name, "Cam usb-0000:00:14.0-1");
    EXPECT_EQ(items, (std::map<std::string, std::string>{{"usb-0000:00:14.0-1=left%", "A:B"}}));

    // Chunks written before kept names raw; a '%' there stays a '%'.
    struct Case {
        const char *text;
        const char *name;
        const char *item;
    };
    // In a name or key, a '%' without two hex digits after it is kept as is, while the same text
    // in a value throws.
    const Case cases[] = {
        {"GenericMediaType:Width=640", "GenericMediaType", "Width"},
        {"Old%Name:50%_mix=1", "Old%Name", "50%_mix"},
        {"Tail%:x%4=1", "Tail%", "x%4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        items.clear();
        EXPECT_NO_THROW(UnserializeItemsFromXmlChunk(c.text, std::strlen(c.text), name, items));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(items.count(c.item), 1u);
    }
}
