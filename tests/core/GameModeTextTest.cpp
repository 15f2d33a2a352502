// The "Game mode not ready" box names the go-live hot key the user set.

#include "support/RootTestSupport.h"

#include "Control/commands/BroadcastCommands.h"
#include "settings/ShortCutParameters.h"

namespace {

// Answers the game check with "no game found".
class NoGameNode : public CommandTarget
{
public:
    NoGameNode() : CommandTarget(nullptr, "NoGame", false) {}
    void execCommand(Command *cmd) override
    {
        if (cmd->type() == cmd_id::GameReadyCmd)
            static_cast<GameReadyCmd *>(cmd)->m_readiness = 0;
    }
};

} // namespace

class GameModeText : public RootFixture
{
protected:
    QString boxTextWithGoLiveKey(int code, uint32_t modifiers)
    {
        std::vector<ShortCutParameters> keys = global()->Shortcuts();
        keys[SH_RECORD].keyCode = code;
        keys[SH_RECORD].keyModifiers = modifiers;
        global()->Shortcuts(keys);
        m_boxes.boxes.clear();
        Exec(StartBroadcastRequestCmd());
        EXPECT_EQ(BS_IDLE, root->broadcast().state());
        if (m_boxes.boxes.size() != 1)
            return QString();
        EXPECT_EQ(QStringLiteral("Tolvane Quillon - Game mode not ready"), m_boxes.boxes[0].title);
        return m_boxes.boxes[0].text;
    }
};

TEST_F(GameModeText, EndsWithTheGoLiveKeyOrItsName)
{
    windows->gameMode = true;
    root->addCommandTarget(std::make_shared<NoGameNode>());
    const QString start = QStringLiteral("To begin game casting, please open a DirectX or OpenGL game and press ");
    EXPECT_EQ(boxTextWithGoLiveKey(96, uint32_t(Qt::ControlModifier | Qt::ShiftModifier)), start + QStringLiteral("Shift+Ctrl+F5"));
    EXPECT_EQ(boxTextWithGoLiveKey(-1, 0), start + QStringLiteral("\"GO LIVE\""));
}
