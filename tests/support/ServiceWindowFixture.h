#pragma once
// A window fixture whose web client talks to the program's loopback fake of
// the web service: the fake started by the first suite, the client made with
// a short call time-out, private secrets and every service at the fake.
// SignIn gives the client the tokens "acc" and "ref".

#include "settings/SecretStore.h"
#include "support/ServiceSettings.h"
#include "support/WebServiceFake.h"
#include "support/WindowTestSupport.h"
#include "web/APIModule.h"

class ServiceWindowFixture : public WindowFixture
{
protected:
    using WindowFixture::WindowFixture;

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
            PointAtService();
    }

    // Once the root is set up (by this fixture, or by a subclass its own
    // way): private secrets, every service at the fake.
    void PointAtService()
    {
        settings::SecretStore::Instance().UseFileStore(m_dir.path() + QStringLiteral("/private"));
        auto g = global();
        PointServersAt(g, s_service->base());
    }

    // The web client signed in, as a remembered user is after a refresh.
    static APIModule *SignIn()
    {
        APIModule *api = APIModule::getInstance();
        api->SetApiHost();
        api->SetTokens({QStringLiteral("acc"), QStringLiteral("ref")});
        return api;
    }

    // Started by the first suite, shared by all, ended with the program.
    static inline webfake::Service *s_service = nullptr;
};
