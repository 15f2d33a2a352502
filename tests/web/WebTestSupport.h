#pragma once
// A private settings object for the web client's tests, with every service
// address pointing at the loopback fake service.

#include "settings/HarvolySettings.h"
#include "settings/SecretMask.h"
#include "settings/SecretStore.h"
#include "settings/SettingsObject.h"
#include "support/WebServiceFake.h"
#include "web/APIModule.h"

#include <QTemporaryDir>

#include <memory>

// Exposes the module's protected parts to the tests.
class TestAPIModule : public APIModule
{
public:
    using APIModule::APIModule;
    using APIModule::ApiRequest;
    using APIModule::Verb;
    using APIModule::SetUser;
    void SetCachedMode(bool on) { m_cachedMode = on; }
    void SetAuthFailed(bool on) { m_authFailed = on; }
};

class WebServiceTest : public webfake::ServiceTest
{
protected:
    void SetUp() override
    {
        webfake::ServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        // Passwords sent by the tests before stay out of this one's masks.
        ForgetSentSecrets();
        ASSERT_TRUE(m_dir.isValid());
        settings::SecretStore::Instance().UseFileStore(m_dir.path() + "/private");
        m_settings = std::make_unique<settings::HarvolySettings>(m_dir.path() + QLatin1Char('/'));
        m_settings->Load();
        SetSettingsObject(m_settings.get());
        auto global = m_settings->GetGlobal();
        const QString base = s_service->base();
        global->Set(settings::gkey::ApiServer, base);
        global->Set(settings::gkey::OAuthServer, base);
        global->Set(settings::gkey::ContentServer, base);
        global->Set(settings::gkey::IpCheckServer, base);
        global->Set(settings::gkey::ShortLinkServer, base);
    }
    void TearDown() override { SetSettingsObject(nullptr); }

    // A module logged in as account 7 with the tokens "acc" and "ref".
    static std::unique_ptr<TestAPIModule> LoggedIn(int timeoutMs = 1500)
    {
        auto api = std::make_unique<TestAPIModule>(timeoutMs);
        WebUser user;
        user.account_id = 7;
        api->SetUser(user);
        api->SetTokens({QStringLiteral("acc"), QStringLiteral("ref")});
        return api;
    }

    settings::SettingsHandler<settings::GlobalSettings> global() { return m_settings->GetGlobal(); }

    QTemporaryDir m_dir;
    std::unique_ptr<settings::HarvolySettings> m_settings;
};
