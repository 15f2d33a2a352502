#pragma once
// What the tests of the secondary dialogs share: a window fixture whose web
// client is signed in against the program's loopback fake of the web
// service, and a helper that acts on a dialog once it shows inside its own
// modal loop.

#include "support/ServiceWindowFixture.h"

#include "OnShown.h"


// The shared service fixture, its client signed in; then the test's own
// world.
class DialogServiceFixture : public ServiceWindowFixture
{
protected:
    DialogServiceFixture() : ServiceWindowFixture("dialogs") {}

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
        PointAtService();
        api = SignIn();
        SetUpWorld();
    }

    virtual void SetUpWorld() = 0;

    APIModule *api = nullptr;
};
