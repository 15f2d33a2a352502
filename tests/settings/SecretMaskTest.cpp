#include "settings/SecretMask.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

struct Case
{
    const char *text;
    const char *shown; // nullptr: withheld
};

void ExpectShown(const Case &c)
{
    SCOPED_TRACE(c.text);
    const QString shown = MaskSecrets(QString::fromUtf8(c.text));
    EXPECT_EQ(shown.toStdString(), c.shown ? c.shown : kWithheldAnswer);
}

// Regression: secrets under a secret's name kept all but their first word
// in header lines ("X-Password: my secret words"), and the content of
// elements and session cookies was not masked at all.
TEST(SecretMaskTest, NamedSecretsAreMaskedInHeadersElementsAndCookies)
{
    ForgetSentSecrets();
    const struct
    {
        const char *text;
        const char *shown;
    } cases[] = {
        {"X-Password: my secret words\r\nHost: example", "X-Password: ***\r\nHost: example"},
        {"Host: example\n  Authorization: Bearer abc def\nAccept: */*", "Host: example\n  Authorization: ***\nAccept: */*"},
        {R"({"headers":"Host: example\r\nX-Api-Key: k1 k2\r\nAccept: */*"})",
         R"({"headers":"Host: example\r\nX-Api-Key: ***\r\nAccept: */*"})"},
        {R"(["Host: example","X-Auth-Token: t1 t2","Accept: */*"])", R"(["Host: example","X-Auth-Token: ***","Accept: */*"])"},
        {R"({"echo":"{\"X-Password: t1 t2\"}"})", R"({"echo":"{\"X-Password: ***\"}"})"},
        {"<r><refresh_token>abc def</refresh_token><user>ann</user></r>",
         "<r><refresh_token>***</refresh_token><user>ann</user></r>"},
        {"<ns:Password kind=\"x\"><v>abc</v><password>d</password></ns:Password><user>ann</user>",
         "<ns:Password kind=\"x\">***</ns:Password><user>ann</user>"},
        {R"({"xml":"<token>abc<\/token><user>ann<\/user>"})", R"({"xml":"<token>***<\/token><user>ann<\/user>"})"},
        {"&lt;password&gt;abc&lt;/password&gt; ann", "&lt;password&gt;***&lt;/password&gt; ann"},
        {R"({"xml":"\u003cpassword\u003eabc\u003c/password\u003e ann"})",
         R"({"xml":"\u003cpassword\u003e***\u003c/password\u003e ann"})"},
        {"<secret>abc", "<secret>***"},
        {"<password/><user>ann</user> <b>password</b>", "<password/><user>ann</user> <b>password</b>"},
        {R"(<login password="abc" user="ann"/>)", R"(<login password=*** user="ann"/>)"},
        {"Cookie: theme=dark; session=abc; sid=def", "Cookie: theme=dark; session=***; sid=***"},
        {"Set-Cookie: PHPSESSID=abc; Path=/; HttpOnly", "Set-Cookie: PHPSESSID=***; Path=/; HttpOnly"},
        {"connect.sid=s%3Aabc.def&inside=1&ssid=2", "connect.sid=***&inside=1&ssid=2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MaskNamedValues(QString::fromUtf8(c.text)).toStdString(), c.shown);
        EXPECT_EQ(MaskSecrets(QString::fromUtf8(c.text)).toStdString(), c.shown);
    }
}

// Regression: the sent password passed the mask upper-cased, percent-encoded
// with lower-case hex or with "/!()" left bare, with upper-case \u escapes
// and as the bare Base64 of "user:password". It is found in any case and in
// the spellings real encoders write (these texts come from Python's
// urllib, json and base64 and from encodeURIComponent's bare set).
TEST(SecretMaskTest, ASentPasswordIsMaskedInTheShapesEncodersWrite)
{
    ForgetSentSecrets();
    RememberSentSecret(QString::fromUtf8(R"(Qu0kka pä/ss!(x)&<1>"q'~)"), QStringLiteral("ann"));
    const Case cases[] = {
        {R"(given Qu0kka pä/ss!(x)&<1>"q'~ now)", "given *** now"},
        {R"(given QU0KKA PÄ/SS!(X)&<1>"Q'~ now)", "given *** now"},
        {"given Qu0kka%20p%C3%A4%2Fss%21%28x%29%26%3C1%3E%22q%27~ now", "given *** now"},
        {"given Qu0kka%20p%c3%a4%2fss%21%28x%29%26%3c1%3e%22q%27~ now", "given *** now"},
        {"given Qu0kka%20p%C3%A4/ss%21%28x%29%26%3C1%3E%22q%27~ now", "given *** now"},
        {"given Qu0kka+p%C3%A4%2Fss%21%28x%29%26%3C1%3E%22q%27~ now", "given *** now"},
        {"given Qu0kka%20p%C3%A4%2Fss!(x)%26%3C1%3E%22q'~ now", "given *** now"},
        {"given Qu0kka%20p%E4%2Fss!(x)%26%3C1%3E%22q'%7E now", "given *** now"},
        {R"(given Qu0kka p\u00e4/ss!(x)&<1>\"q'~ now)", "given *** now"},
        {R"(given Qu0kka p\u00E4\/ss!(x)\u0026\u003C1\u003E\"q'~ now)", "given *** now"},
        {R"({"echo":"{\"given\":\"Qu0kka p\\u00e4/ss!(x)&<1>\\\"q'~\"}"} now)", R"({"echo":"{\"given\":\"***\"}"} now)"},
        {"given Qu0kka p&#228;/ss!(x)&amp;&lt;1&gt;&quot;q&#x27;~ now", "given *** now"},
        {"given UXUwa2thIHDDpC9zcyEoeCkmPDE+InEnfg== now", "given *** now"},
        {"given UXUwa2thIHDDpC9zcyEoeCkmPDE-InEnfg now", "given *** now"},
        {"given YW5uOlF1MGtrYSBww6Qvc3MhKHgpJjwxPiJxJ34= now", "given YW5uO*** now"},
        {"given eyJ1IjoiYW5uIiwicCI6IlF1MGtrYSBww6Qvc3MhKHgpJjwxPiJxJ34ifQ== now", "given eyJ1IjoiYW5uIiwicCI6I***ifQ== now"},
        {"given eFF1MGtrYSBww6Qvc3MhKHgpJjwxPiJxJ34= now", "given e*** now"},
        {"no Qu0kka here, nor UXUwa2th", "no Qu0kka here, nor UXUwa2th"},
    };
    for (const Case &c : cases)
        ExpectShown(c);
}

// Regression: a short password was starred where it stood as a word, so
// ordinary words were lost ("Sign *** failed" for "in", "Wrong password
// *** for ***" for "ann") and each star showed the password. A text that
// holds a short password as a word of its own, in any shape, is withheld
// whole and says so; inside words and inside a value that a secret's name
// masks it stays as it is.
TEST(SecretMaskTest, AShortPasswordIsNeverStarredButItsTextWithheld)
{
    ForgetSentSecrets();
    RememberSentSecret(QStringLiteral("to"), QStringLiteral("ann"));
    RememberSentSecret(QStringLiteral("in"), QStringLiteral("ann"));
    const Case cases[] = {
        {"to", nullptr},
        {"Wrong: to, again", nullptr},
        {"Go To town", nullptr},
        {"Sign in failed", nullptr},
        {"Sign-in failed", nullptr},
        {"Sign%20in%20failed", nullptr},
        {R"({"note":"to","tokens":7})", nullptr},
        {R"({"note":"\u0074\u006F"})", nullptr},
        {"given %74%6f", nullptr},
        {"given dG8= and more", nullptr},
        {"given YW5uOnRv and more", nullptr},
        {"top stop too_to to1 1to adG8= xto", "top stop too_to to1 1to adG8= xto"},
        {"Login failed: invalid credentials", "Login failed: invalid credentials"},
        {R"({"access_token":"A1to","refresh_token":"R1"})", R"({"access_token":***,"refresh_token":***})"},
        {R"({"password":"in","message":"Login failed"})", R"({"password":***,"message":"Login failed"})"},
        {"<password>to</password> Login failed", "<password>***</password> Login failed"},
    };
    for (const Case &c : cases)
        ExpectShown(c);

    // A password of letters alone may be an ordinary word however long.
    RememberSentSecret(QStringLiteral("Password"));
    ExpectShown({"Invalid password", nullptr});
    ExpectShown({"Invalid passwords", nullptr});
    ExpectShown({"Invalid pass word", "Invalid pass word"});
}

TEST(SecretMaskTest, ACutGoesThroughNoSpellingOfASentPassword)
{
    ForgetSentSecrets();
    RememberSentSecret(QStringLiteral("Wombat/7!x"));
    const QString text = QStringLiteral("abc Wombat%2f7%21X def");
    for (qsizetype end = 5; end < 18; ++end) {
        SCOPED_TRACE(end);
        EXPECT_EQ(CutOutsideSentSecrets(text, end), 4);
    }
    EXPECT_EQ(CutOutsideSentSecrets(text, 3), 3);
    EXPECT_EQ(CutOutsideSentSecrets(text, 19), 19);
    EXPECT_EQ(CutOutsideSentSecrets(text, 4), 4);
}

TEST(SecretMaskTest, SecretNamesAndSettingsComeFromOneList)
{
    for (const char *name : {"password", "PWD", "x-api-key", "refresh_token", "client_secret", "Authorization", "sig",
                             "signature", "session", "PHPSESSID", "connect.sid", "SID", "sid_2"})
        EXPECT_TRUE(IsSecretName(QString::fromLatin1(name))) << name;
    for (const char *name : {"user", "message", "grant_type", "id", "inside", "ssid", "considered"})
        EXPECT_FALSE(IsSecretName(QString::fromLatin1(name))) << name;
    for (const char *key : {"password", "RefreshToken", "StaticPrimaryPoint", "StaticBackupPoint", "user_name",
                            "argument_live", "argument_event"})
        EXPECT_TRUE(IsSecretSetting(QString::fromLatin1(key))) << key;
    for (const char *key : {"remember_user", "audio_devices", "ApiServer", "oauth_client_id", "Password"})
        EXPECT_FALSE(IsSecretSetting(QString::fromLatin1(key))) << key;
}

TEST(SecretMaskTest, AStreamKeyHasOneMask)
{
    const struct
    {
        const char *key;
        const char *shown;
    } cases[] = {{"live_8f2c9d1e7f3a", "****7f3a"}, {"123456789", "****6789"}, {"12345678", "****"}, {"k", "****"},
                 {"", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(MaskStreamKey(std::string(c.key)), c.shown);
        EXPECT_EQ(MaskStreamKey(QString::fromLatin1(c.key)), QString::fromLatin1(c.shown));
    }
}

} // namespace
