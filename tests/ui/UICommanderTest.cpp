// The UI root as the program makes it: through the root's factory, with the
// quality suggestion as its child; its login stand-in follows the login bit
// of ShowWindowsCmd and closes on QuitCmd.

#include "ui/UICommander.h"

#include "Control/CommandIds.h"
#include "support/WindowTestSupport.h"

namespace {

class UICommanderTest : public WindowFixture
{
protected:
    // The login window belongs to the main family.
    UICommanderTest() : WindowFixture("main") {}
};

TEST_F(UICommanderTest, ProgramFactoryMakesTheRootOfTheWindows)
{
    const std::shared_ptr<CommandTarget> node = UICommander::Create(root);
    ASSERT_NE(dynamic_cast<UICommander *>(node.get()), nullptr);
    EXPECT_STREQ(node->name(), "UICommander");
    ASSERT_EQ(node->children().size(), 1u);
    EXPECT_EQ(node->children()[0]->kind(), int(node_kind::QualitySuggestionCommander));
    // The root made its own through the factory the fixture installed.
    EXPECT_EQ(m_ui.parents, std::vector<CommandTarget *>{root});
}

TEST_F(UICommanderTest, LoginBitShowsTheStandInOtherMasksHideItQuitClosesIt)
{
    const std::shared_ptr<CommandTarget> node = UICommander::Create(root);
    auto *ui = static_cast<UICommander *>(node.get());
    root->addCommandTarget(node);

    struct Case
    {
        const char *name;
        int mask;
        bool shown;
    };
    const Case cases[] = {
        {"login alone", 2, true},
        {"waiting window alone", 1, false},
        {"login among others", 2 | 4 | 0x20, true},
        {"no window", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Exec(ShowWindowsCmd(c.mask));
        if (c.shown) {
            ASSERT_NE(ui->loginWindow(), nullptr);
            EXPECT_TRUE(ui->loginWindow()->isVisible());
        } else {
            EXPECT_TRUE(!ui->loginWindow() || !ui->loginWindow()->isVisible());
        }
    }

    Exec(ShowWindowsCmd(2));
    ASSERT_NE(ui->loginWindow(), nullptr);
    EXPECT_FALSE(Shot(ui->loginWindow(), QStringLiteral("login_stand_in")).isNull());
    Exec(QuitCmd());
    EXPECT_TRUE(!ui->loginWindow() || !ui->loginWindow()->isVisible());
}

} // namespace
