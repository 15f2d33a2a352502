/*
 * Tests the AMF0 writer and reader of the FlashField types through RtmpIoStream buffers. Writes
 * are compared byte for byte with the Hex spellings of the expected bytes. Reads fill a stream
 * with Fill and then check the tree of values through dynamic_cast. Whole message bodies are read
 * as a FlashFieldArrayField value list, and field_read_type_and_data reads a single typed value.
 * Several cases insert chunk separators with Chunked and set the chunk size on the stream, so the
 * reader has to skip separators inside any value.
 */
#include "RTMP/FlashField.h"

#include "RTMP/RtmpBytes.h"
#include "RTMP/RtmpIoStream.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Writes one value into a fresh stream of the given capacity and returns the bytes Written reports
// for it. A failing write still returns whatever it put out before it stopped, which the failure
// tests compare.
Bytes WriteOf(FlashField &value, int capacity = 256, int *result = nullptr)
{
    RtmpIoStream s;
    s.Initialize(capacity);
    const int r = value.write(&s);
    if (result)
        *result = r;
    return Written(s);
}

// Reads a whole value list from bytes; result of read_value.
int ReadList(const Bytes &bytes, FlashFieldArrayField &list, RtmpIoStream &s)
{
    // The caller passes in its own stream so it can check Pos, Used and Availible after the read.
    Fill(s, bytes);
    return list.read_value(&s);
}

// dynamic_cast gives null when the field has another type, so ASSERT_TRUE on the result checks the
// type.
template <class T>
T *As(FlashField *f)
{
    return dynamic_cast<T *>(f);
}

}  // namespace

TEST(FlashFieldTest, ValuesEncodeAsAmf0)
{
    // Expected bytes follow AMF0 markers: 02 string with a 16-bit length (000C is the 12
    // characters of createStream), 00 eight-byte double, 05 null.
    auto body = std::make_unique<FlashFieldArrayField>();
    body->m_values.push_back(new FlashFieldString("createStream"));
    body->m_values.push_back(new FlashFieldNumber(2.0));
    body->m_values.push_back(new FlashFieldNull);

    // Pushing a named field by hand and using the add_*_field helpers must both give an object:
    // 03, each key with its length, then the 000009 end marker.
    FlashFieldArrayNamedField fpad;
    fpad.m_fields.push_back(new FlashFieldNamedField("fpad", new FlashFieldBoolean(false)));

    FlashFieldArrayNamedField mixed;
    mixed.add_sting_field("app", "live");
    mixed.add_number_field("audioCodecs", 3191.0);

    FlashFieldString empty;
    // Built with marker 0, so it is expected to write the single byte 00 and no payload.
    FlashFieldNull amf3Start(0);
    // An ECMA array writes its 32-bit count before the keys, and a strict array writes its count
    // before bare values.
    FlashFieldECMAarray ecma;
    ecma.add_number_field("w", 1.0);
    FlashStrictArrayField strict;
    strict.m_values.push_back(new FlashFieldBoolean(true));

    struct Case {
        const char *name;
        FlashField *value;
        Bytes expected;
    } cases[] = {
        {"command body", body.get(), Hex("02 000C 'createStream' 00 4000000000000000 05")},
        {"object fpad=false", &fpad, Hex("03 0004 'fpad' 01 00 000009")},
        {"object string and number", &mixed,
         Hex("03 0003 'app' 02 0004 'live' 000B 'audioCodecs' 00 40A8EE0000000000 000009")},
        {"empty string", &empty, Hex("02 0000")},
        {"null of marker 0", &amf3Start, Hex("00")},
        {"ecma array with count", &ecma, Hex("08 00000001 0001 'w' 00 3FF0000000000000 000009")},
        {"strict array with count", &strict, Hex("0A 00000001 01 01")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // -9 is a sentinel, so the EXPECT on r proves that write set the result.
        int r = -9;
        EXPECT_EQ(WriteOf(*c.value, 256, &r), c.expected);
        EXPECT_EQ(r, 0);
    }
}

TEST(FlashFieldTest, StringWriteFailuresAreReportedWithoutLengthOrBytes)
{
    // 65536 bytes is one more than a 16-bit length can hold, so write returns -2 after the 02
    // marker and writes no length.
    FlashFieldString big(std::string(65536, 'a'));
    int r = 0;
    EXPECT_EQ(WriteOf(big, 70000, &r), Hex("02"));
    EXPECT_EQ(r, -2);

    FlashFieldString tight("abcd");
    EXPECT_EQ(WriteOf(tight, 7, &r), Hex("02"));  // 1 + 4 + 2 >= 7
    EXPECT_EQ(r, -1);

    // A failing field ends the object at once and its result is passed up.
    FlashFieldArrayNamedField obj;
    // The oversized value makes the object stop after "k" and its string marker, with no end
    // marker. The second field is never written.
    obj.add_sting_field("k", std::string(65536, 'b'));
    obj.add_number_field("never", 1);
    EXPECT_EQ(WriteOf(obj, 70000, &r), Hex("03 0001 'k' 02"));
    EXPECT_EQ(r, -2);
}

TEST(FlashFieldTest, ServerReplyReadsAsValueList)
{
    RtmpIoStream s;
    FlashFieldArrayField list;
    // 3FF0000000000000 is the double 1.0.
    ASSERT_EQ(ReadList(Hex("02 0007 '_result' 00 3FF0000000000000 05"), list, s), 0);
    ASSERT_EQ(list.m_values.size(), 3u);
    EXPECT_EQ(As<FlashFieldString>(list.m_values[0])->m_value, "_result");
    EXPECT_EQ(As<FlashFieldNumber>(list.m_values[1])->m_value, 1.0);
    EXPECT_EQ(list.m_values[2]->m_type, FlashField::kNull);
    // clear is expected to report the three values the list held.
    EXPECT_EQ(list.clear(), 3);
}

// An onStatus reply with an info object, as RTMP servers send it.
TEST(FlashFieldTest, NestedObjectsKeepOrderAndTypes)
{
    RtmpIoStream s;
    FlashFieldArrayField list;
    // 0017 is the 23 characters of NetStream.Publish.Start. The info object holds a string, a
    // string, an ECMA array with x=true, and a strict array of 3.0 and "z".
    const Bytes bytes = Hex("02 0008 'onStatus' 00 0000000000000000 05 03"
                            " 0005 'level' 02 0006 'status'"
                            " 0004 'code' 02 0017 'NetStream.Publish.Start'"
                            " 0004 'info' 08 00000001 0001 'x' 01 01 000009"
                            " 0004 'list' 0A 00000002 00 4008000000000000 02 0001 'z'"
                            " 000009");
    ASSERT_EQ(ReadList(bytes, list, s), 0);
    ASSERT_EQ(list.m_values.size(), 4u);
    auto *obj = As<FlashFieldArrayNamedField>(list.m_values[3]);
    ASSERT_TRUE(obj);
    ASSERT_EQ(obj->m_fields.size(), 4u);
    EXPECT_EQ(obj->m_fields[1]->m_name.m_value, "code");
    EXPECT_EQ(As<FlashFieldString>(obj->m_fields[1]->m_value)->m_value, "NetStream.Publish.Start");
    auto *ecma = As<FlashFieldECMAarray>(obj->m_fields[2]->m_value);
    ASSERT_TRUE(ecma);
    EXPECT_EQ(ecma->m_count, 1);
    EXPECT_TRUE(As<FlashFieldBoolean>(ecma->m_fields[0]->m_value)->m_value);
    auto *strict = As<FlashStrictArrayField>(obj->m_fields[3]->m_value);
    ASSERT_TRUE(strict);
    ASSERT_EQ(strict->m_values.size(), 2u);
    EXPECT_EQ(As<FlashFieldNumber>(strict->m_values[0])->m_value, 3.0);
    // The final 000009 closes the info object, and nothing is left unread.
    EXPECT_EQ(s.Availible(), 0);
}

TEST(FlashFieldTest, ReaderAcceptsWhatAmf0Allows)
{
    struct Case {
        const char *name;
        Bytes bytes;
        size_t fields;  // of the one object or array read
    } cases[] = {
        {"object without end marker", Hex("03 0001 'a' 00 3FF0000000000000"), 1},
        {"ecma count larger than its fields", Hex("08 0000000A 0001 'a' 05 0001 'b' 05 000009"), 2},
        {"empty object", Hex("03 000009"), 0},
        {"empty string value", Hex("03 0001 'e' 02 0000 000009"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RtmpIoStream s;
        Fill(s, c.bytes);
        // field_read_type_and_data returns one value, which the unique_ptr deletes at the end of
        // each case.
        std::unique_ptr<FlashField> v(FlashField::field_read_type_and_data(&s));
        auto *obj = As<FlashFieldArrayNamedField>(v.get());
        ASSERT_TRUE(obj);
        EXPECT_EQ(obj->m_fields.size(), c.fields);
        EXPECT_EQ(s.Availible(), 0);
    }
}

// Malformed input fails the list; nothing is read past the data.
TEST(FlashFieldTest, ReaderRefusesMalformedInput)
{
    struct Case {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"undefined marker", Hex("02 0001 'a' 06")},
        {"reference marker", Hex("07 0001")},
        {"long string marker", Hex("0C 00000001 'a'")},
        {"AMF3 switch", Hex("11 02")},
        {"truncated string", Hex("02 0010 'short'")},
        {"truncated number", Hex("00 3FF000")},
        {"truncated length", Hex("02 00")},
        {"strict array short of its count", Hex("0A 00000003 05 05")},
        {"property without value", Hex("03 0001 'a'")},
        {"truncated string, later bytes look valid", Hex("02 0009 05 05 05 05")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RtmpIoStream s;
        FlashFieldArrayField list;
        // Every case must fail the whole list with -1.
        EXPECT_EQ(ReadList(c.bytes, list, s), -1);
        // Even on failure the read position must not pass the end of the filled data.
        EXPECT_LE(s.Pos(), s.Used());
    }
}

// Regression: an array's count was read only when more than four bytes were
// left, so an empty array closing a body left its count behind (read as
// more values, and refused) while a bare marker passed as an empty array.
TEST(FlashFieldTest, ArraysAtTheEndOfABodyNeedTheirCountAndNothingMore)
{
    struct Case {
        const char *name;
        Bytes bytes;
        int result;
        size_t values;  // of the list when read
    } cases[] = {
        {"empty strict array last", Hex("02 0001 'a' 0A 00000000"), 0, 2},
        {"empty ECMA array last", Hex("02 0001 'a' 08 00000000"), 0, 2},
        {"empty ECMA array with end marker last", Hex("08 00000000 000009"), 0, 1},
        {"strict array of one null last", Hex("0A 00000001 05"), 0, 1},
        {"bare strict marker", Hex("02 0001 'a' 0A"), -1, 1},
        {"bare ECMA marker", Hex("02 0001 'a' 08"), -1, 1},
        {"strict marker with half a count", Hex("0A 0000"), -1, 0},
        {"ECMA marker with three count bytes", Hex("08 000000"), -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RtmpIoStream s;
        FlashFieldArrayField list;
        EXPECT_EQ(ReadList(c.bytes, list, s), c.result);
        EXPECT_EQ(list.m_values.size(), c.values);
        if (c.result == 0) {
            EXPECT_EQ(s.Availible(), 0);
        }
        EXPECT_LE(s.Pos(), s.Used());
    }

    // The count's bytes may be split by a chunk separator like any others.
    RtmpIoStream s;
    // With a chunk size of 6, the separator falls after 02 0001 'a' 0A 00, so the count is split 1
    // + 3 bytes around 0xC3.
    Fill(s, Chunked(Hex("02 0001 'a' 0A 00000000"), 6, {0xC3}));
    // The stream gets the same chunk size that Chunked used, so it can skip the separator while
    // reading.
    s.SetCheckByteMax(6);
    s.StartCheckByte();
    FlashFieldArrayField list;
    ASSERT_EQ(list.read_value(&s), 0);
    ASSERT_EQ(list.m_values.size(), 2u);
    ASSERT_TRUE(As<FlashStrictArrayField>(list.m_values[1]));
    EXPECT_TRUE(As<FlashStrictArrayField>(list.m_values[1])->m_values.empty());
}

// Regression: nesting had no limit, so a reply of nested objects recursed
// until the stack ran out.
TEST(FlashFieldTest, DeepNestingFailsLikeMalformedInput)
{
    const Bytes level = Hex("03 0001 'a'");
    Bytes deep;
    // 100000 objects, each the value of property "a" of the one before. The read must fail before
    // the depth grows too far, and the failed value is not kept in the list.
    for (int i = 0; i < 100000; ++i)
        deep.insert(deep.end(), level.begin(), level.end());
    RtmpIoStream s;
    FlashFieldArrayField list;
    EXPECT_EQ(ReadList(deep, list, s), -1);
    EXPECT_TRUE(list.m_values.empty());

    Bytes allowed;
    // Together with the outer object added at the call, this gives exactly kMaxDepth nested
    // objects. The innermost "a" is null, and one end marker closes each object.
    for (int i = 0; i < FlashField::kMaxDepth - 1; ++i)
        allowed = allowed + Hex("03 0001 'a'");
    allowed = allowed + Hex("05");
    for (int i = 0; i < FlashField::kMaxDepth - 1; ++i)
        allowed = allowed + Hex("000009");
    RtmpIoStream t;
    FlashFieldArrayField ok;
    EXPECT_EQ(ReadList(Hex("03 0001 'a'") + allowed + Hex("000009"), ok, t), 0);
    EXPECT_EQ(t.Availible(), 0);
}

// Regression: the end marker was compared with the raw buffer, so one split
// by a chunk separator was read as a property named "" and the object ran on.
TEST(FlashFieldTest, EndMarkerSplitBySeparatorIsRecognised)
{
    // The object's bytes are 03 0001 'a' 05 00 | 00 09 with a chunk size of 6,
    // followed by a second value.
    const Bytes body = Hex("03 0001 'a' 05 000009 02 0001 'z'");
    // At chunk 6 the end marker splits 00 | 0009, and at 7 it splits 0000 | 09. At 5 the marker
    // stays whole and the separator falls inside the following string's length.
    for (int chunk : {5, 6, 7}) {
        SCOPED_TRACE(chunk);
        RtmpIoStream s;
        Fill(s, Chunked(body, chunk, {0xC3}));
        s.SetCheckByteMax(chunk);
        s.StartCheckByte();
        FlashFieldArrayField list;
        ASSERT_EQ(list.read_value(&s), 0);
        ASSERT_EQ(list.m_values.size(), 2u);
        // The object keeps only "a", so the split marker was not read as a property, and the
        // string after it still reads as "z".
        EXPECT_EQ(As<FlashFieldArrayNamedField>(list.m_values[0])->m_fields.size(), 1u);
        EXPECT_EQ(As<FlashFieldString>(list.m_values[1])->m_value, "z");
    }
}

TEST(FlashFieldTest, ReadsBackWhatItWrites)
{
    FlashFieldArrayField body;
    auto *obj = new FlashFieldArrayNamedField;
    obj->add_sting_field("tcUrl", "rtmp://127.0.0.1/live");
    obj->add_number_field("videoFunction", 1.0);
    obj->m_fields.push_back(new FlashFieldNamedField("fpad", new FlashFieldBoolean(true)));
    body.m_values.push_back(new FlashFieldString("connect"));
    // A negative fraction checks that the sign and the fraction bits of the double come back
    // unchanged.
    body.m_values.push_back(new FlashFieldNumber(-0.5));
    body.m_values.push_back(obj);

    RtmpIoStream s;
    s.Initialize(512);
    ASSERT_EQ(body.write(&s), 0);
    // Setting Used to the end of what was written and rewinding to 0 makes the written bytes the
    // input for the read.
    s.SetUsed(s.Pos());
    s.SetPos(0);
    FlashFieldArrayField back;
    ASSERT_EQ(back.read_value(&s), 0);
    ASSERT_EQ(back.m_values.size(), 3u);
    EXPECT_EQ(As<FlashFieldNumber>(back.m_values[1])->m_value, -0.5);
    auto *o = As<FlashFieldArrayNamedField>(back.m_values[2]);
    ASSERT_EQ(o->m_fields.size(), 3u);
    EXPECT_EQ(As<FlashFieldString>(o->m_fields[0]->m_value)->m_value, "rtmp://127.0.0.1/live");
    EXPECT_TRUE(As<FlashFieldBoolean>(o->m_fields[2]->m_value)->m_value);
}
