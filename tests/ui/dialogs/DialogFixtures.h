#pragma once
// What the tests of the secondary dialogs share: a window fixture whose web
// client is signed in against the program's loopback fake of the web
// service, and a helper that acts on a dialog once it shows inside its own
// modal loop.

#include "settings/SecretStore.h"
#include "support/ServiceSettings.h"
#include "support/WebServiceFake.h"
#include "support/WindowTestSupport.h"
#include "web/APIModule.h"

#include "OnShown.h"


// Private secrets, every service at the fake, a client holding the tokens
// "acc" and "ref"; then the test's own world.
class DialogServiceFixture : public WindowFixture
{
protected:
    DialogServiceFixture() : WindowFixture("dialogs") {}

    static void SetUpTestSuite()
    {
        s_service = webfake::SharedService();
        MakeWebClientWithShortTimeout();
    }

    void SetUp() override
    {
        ASSERT_NE(s_service, nullptr) << "the fake web service did not start";
        WindowFixture::SetUp();
        if (!HasFatalFailure())
            SetUpSignedIn();
    }

    // After the window fixture (or a fixture that sets up the root its own
    // way): the signed-in client, then the test's world.
    void SetUpSignedIn()
    {
        settings::SecretStore::Instance().UseFileStore(m_dir.path() + QStringLiteral("/private"));
        {
            auto g = global();
            PointServersAt(g, s_service->base());
        }
        api = APIModule::getInstance();
        api->SetApiHost();
        api->SetTokens({QStringLiteral("acc"), QStringLiteral("ref")});
        SetUpWorld();
    }

    virtual void SetUpWorld() = 0;

    // Started by the first suite, shared by all, ended with the program.
    static inline webfake::Service *s_service = nullptr;
    APIModule *api = nullptr;
};
