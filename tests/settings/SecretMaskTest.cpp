#include "settings/SecretMask.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

// A short sent secret is masked where it stands as a word of its own, in
// any of its shapes, and never inside a word or a key name, where the mask
// would show where it matched and break the name's own mask.
TEST(SecretMaskTest, AShortSentSecretIsMaskedOnlyAsAWordOfItsOwn)
{
    RememberSentSecret(QStringLiteral("to"));
    struct Case
    {
        const char *text;
        const char *shown;
    };
    const Case cases[] = {
        {"to", "***"},
        {"Wrong: to, again", "Wrong: ***, again"},
        {"(to)", "(***)"},
        {"go to town", "go *** town"},
        {"top stop too_to to1 1to", "top stop too_to to1 1to"},
        {R"({"access_token":"A1","refresh_token":"R1"})", R"({"access_token":***,"refresh_token":***})"},
        {R"({"note":"to","tokens":7})", R"({"note":"***","tokens":***})"},
        {"given dG8= and dG8 and \\u0074\\u006f", "given *** and *** and ***"},
        {"adG8= xto", "adG8= xto"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MaskSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown));
    }
}

TEST(SecretMaskTest, SecretNamesAndSettingsComeFromOneList)
{
    for (const char *name : {"password", "PWD", "x-api-key", "refresh_token", "client_secret", "Authorization", "sig",
                             "signature"})
        EXPECT_TRUE(IsSecretName(QString::fromLatin1(name))) << name;
    for (const char *name : {"user", "message", "grant_type", "id"})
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
