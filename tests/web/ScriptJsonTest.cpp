/*
 * Checks how ScriptJson parses text and reads members in the way a script would. Text gives a
 * value's script string form and Present says whether it counts as set. ToLongLong and ToULongLong
 * convert ids without passing through a double. Each case parses an object, takes member "v" and
 * compares both results.
 */
#include "web/ScriptJson.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char *name;
    const char *body;   // an object holding member "v", or not
    const char *text;   // script text form of "v"
    bool present;
};

TEST(ScriptJsonTest, MembersReadThroughTheirScriptTextForm)
{
    // Present is false for missing, null, empty-string and empty-array values, and true for 0 and
    // false. Arrays flatten with commas and nulls as empty, so [1,"a",null,[2,3]] gives
    // "1,a,,2,3". Numbers print as a script would: 2.0 is "2" and 1e21 is "1e+21".
    const Case cases[] = {
        {"missing", "{}", "", false},
        {"null", "{\"v\":null}", "null", false},
        {"empty string", "{\"v\":\"\"}", "", false},
        {"zero", "{\"v\":0}", "0", true},
        {"negative", "{\"v\":-1}", "-1", true},
        {"fraction", "{\"v\":1.5}", "1.5", true},
        {"integral double", "{\"v\":2.0}", "2", true},
        {"large id kept exact", "{\"v\":9007199254740993}", "9007199254740993", true},
        {"huge number", "{\"v\":1e21}", "1e+21", true},
        {"tiny number", "{\"v\":1e-7}", "1e-7", true},
        {"true", "{\"v\":true}", "true", true},
        {"false", "{\"v\":false}", "false", true},
        {"string", "{\"v\":\"abc\"}", "abc", true},
        {"array", "{\"v\":[1,\"a\",null,[2,3]]}", "1,a,,2,3", true},
        {"empty array", "{\"v\":[]}", "", false},
        {"object", "{\"v\":{\"a\":1}}", "[object Object]", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonValue root;
        ASSERT_TRUE(ScriptJson::Parse(QString::fromUtf8(c.body), root));
        const QJsonValue v = ScriptJson::Member(root, QStringLiteral("v"));
        EXPECT_EQ(ScriptJson::Text(v), QString::fromUtf8(c.text));
        EXPECT_EQ(ScriptJson::Present(v), c.present);
    }
}

TEST(ScriptJsonTest, IdsConvertWithoutADouble)
{
    QJsonValue root;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the exact result shows no
    // double was used.
    ASSERT_TRUE(ScriptJson::Parse(QStringLiteral("{\"id\":9007199254740993,\"s\":\"42\",\"x\":\"4x\"}"), root));
    EXPECT_EQ(ScriptJson::ToULongLong(ScriptJson::Member(root, "id")), 9007199254740993ULL);
    EXPECT_EQ(ScriptJson::ToLongLong(ScriptJson::Member(root, "s")), 42);
    // A string that is only partly numeric, such as "4x", converts to 0, as does a missing member.
    EXPECT_EQ(ScriptJson::ToLongLong(ScriptJson::Member(root, "x")), 0);
    EXPECT_EQ(ScriptJson::ToLongLong(ScriptJson::Member(root, "missing")), 0);
}

TEST(ScriptJsonTest, ValidMeansParsingAsJson)
{
    const struct
    {
        const char *body;
        bool valid;
    } cases[] = {
        {"{\"a\":1}", true}, {"[1,2]", true}, {"\"text\"", true}, {"12", true},
        {"null", true},      {"", false},     {"{a:1}", false},   {"<html>", false},
        {"{} {}", false},    {"1,2", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        QJsonValue v;
        EXPECT_EQ(ScriptJson::Parse(QString::fromUtf8(c.body), v), c.valid);
    }
}

TEST(ScriptJsonTest, MemberOfANonObjectIsUndefined)
{
    QJsonValue root;
    ASSERT_TRUE(ScriptJson::Parse(QStringLiteral("[1]"), root));
    // A member of an array root is undefined, not null.
    EXPECT_TRUE(ScriptJson::Member(root, "a").isUndefined());
}

} // namespace
