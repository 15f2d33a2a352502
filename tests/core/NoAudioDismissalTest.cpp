// Dismissing the no-audio question (Escape, window close, CloseAll) never
// confirms it: the start stops as on "No".

#include "support/RootTestSupport.h"

#include "Control/commands/BroadcastCommands.h"

class NoAudioDismissal : public RootFixture
{
};

TEST_F(NoAudioDismissal, StopsTheStartAsNoDoes)
{
    windows->audioCount = 0;
    m_boxes.answerIndex = -1; // no button: the box was dismissed
    Exec(StartBroadcastRequestCmd());
    ASSERT_EQ(1u, m_boxes.boxes.size());
    EXPECT_EQ(QStringLiteral("Tolvane Quillon - Error No Audio Source"), m_boxes.boxes[0].title);
    EXPECT_EQ(BS_IDLE, root->broadcast().state());
    EXPECT_TRUE(clock->codes.empty());
}
