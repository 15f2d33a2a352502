/*
 * Checks that EventHandler, called through its HandledEvent base, reaches a bound virtual member
 * by normal virtual dispatch, so the override runs and the base does not. Also checks that
 * FireHook does nothing for a null hook and calls a set one once.
 */
#include "toolkit/HandledEvent.h"

#include <gtest/gtest.h>

namespace {

struct Controller
{
    virtual ~Controller() = default;
    virtual void onOccured() { ++base; }
    int base = 0;
};

struct Derived : Controller
{
    void onOccured() override { ++derived; }
    int derived = 0;
};

} // namespace

TEST(HandledEvent, BoundVirtualMemberDispatchesToTheOverride)
{
    Derived d;
    EventHandler<Controller> hook(&d, &Controller::onOccured);
    HandledEvent *asBase = &hook;
    asBase->occured();
    EXPECT_EQ(d.derived, 1);
    EXPECT_EQ(d.base, 0);
}

TEST(HandledEvent, UnsetHookIsIgnored)
{
    FireHook(nullptr);
    Controller c;
    EventHandler<Controller> hook(&c, &Controller::onOccured);
    FireHook(&hook);
    EXPECT_EQ(c.base, 1);
}
