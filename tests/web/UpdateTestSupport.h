#pragma once
// A root for the update and analytics tests: a plain node registered as the
// program's root, with one child that answers the update dialog's question
// and the device resolution query and records the window and progress
// commands it sees.

#include "Control/CommandTarget.h"
#include "Control/RootTarget.h"
#include "Control/commands/DeviceCommands.h"
#include "Control/commands/UpdateCommands.h"
#include "Control/commands/WindowCommands.h"
#include "support/BoxRecorder.h"

#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Stands where the update dialog's controller and the windows' controller sit.
class UpdateAnswerer : public CommandTarget
{
public:
    UpdateAnswerer() : CommandTarget(nullptr, "UpdateAnswerer", false) {}

    void execCommand(Command *cmd) override
    {
        if (auto *box = dynamic_cast<UpdateBoxCmd *>(cmd)) {
            boxes.push_back({box->windowType, box->message, box->versionText});
            if (answer >= 0)
                box->result = answer;
        } else if (auto *w = dynamic_cast<ShowWindowsCmd *>(cmd)) {
            windowMasks.push_back(w->m_mask);
        } else if (auto *p = dynamic_cast<ShowProgressCmd *>(cmd)) {
            progress.push_back({p->m_percent, p->m_text});
        } else if (auto *i = dynamic_cast<ShowInitializingProgressCmd *>(cmd)) {
            initializing << i->m_text;
        } else if (auto *r = dynamic_cast<GetSettingDeviceResolutionCmd *>(cmd)) {
            r->m_width = 1280;
            r->m_height = 720;
        }
    }

    struct Box
    {
        int windowType;
        QString message;
        QString versionText;
    };
    int answer = -1; // written into UpdateBoxCmd::result; -1 leaves it as sent
    std::vector<Box> boxes;
    std::vector<int> windowMasks;
    std::vector<QPair<int, QString>> progress;
    QStringList initializing;
};

class UpdateTestRoot : public CommandTarget
{
public:
    UpdateTestRoot() : CommandTarget(nullptr, "Root", false)
    {
        answerer = std::make_shared<UpdateAnswerer>();
        addCommandTarget(answerer);
        SetRootCommandTarget(this);
    }
    ~UpdateTestRoot() override { SetRootCommandTarget(nullptr); }

    std::shared_ptr<UpdateAnswerer> answerer;
};
