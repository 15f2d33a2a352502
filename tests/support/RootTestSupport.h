#pragma once
// Fixtures for the root: a settings object over a private copy of the
// shipped resources, posted commands executed as the program does, a fake
// UI root installed before the root is made, a fake window/audio node that
// answers queries and records what reached it, and a fake frame clock that
// records the packets the root sends.

#include "Commanders/encoding/QualitySuggestionCommander.h"
#include "Control/AppEvents.h"
#include "Control/CommandTarget.h"
#include "Control/ModalAnswerer.h"
#include "Control/MsgHandler.h"
#include "Control/Packet.h"
#include "core/GlobalCommander.h"
#include "core/SettingsQueries.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/WindowCommands.h"
#include "Control/commands/AudioCommands.h"
#include "settings/SettingsObject.h"
#include "support/BoxRecorder.h"
#include "support/LoopbackServers.h"
#include "QuillonTestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Copies build/Resources (the shipped defaults) into a temporary folder,
// its outside servers on loopback.
inline bool CopyShippedResources(const QString &to)
{
    const QString from = QuillonTestBuildDir() + QStringLiteral("/Resources");
    if (!QDir(from).exists()) {
        ADD_FAILURE() << "no shipped resources in " << from.toStdString();
        return false;
    }
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + QLatin1Char('/') + QDir(from).relativeFilePath(src);
        QDir().mkpath(QFileInfo(dst).path());
        if (!QFile::copy(src, dst)) {
            ADD_FAILURE() << "cannot copy " << src.toStdString() << " to " << dst.toStdString();
            return false;
        }
    }
    // The program restores an unusable global file from its defaults.
    if (!KeepServersOnLoopback(to) || (QDir(to + QStringLiteral("/defaults")).exists() &&
                                       !KeepServersOnLoopback(to + QStringLiteral("/defaults")))) {
        ADD_FAILURE() << "cannot save the settings copied to " << to.toStdString();
        return false;
    }
    return true;
}

// Executes posted commands on the main thread, like the application object.
class PostedCommandRunner : public QObject
{
public:
    PostedCommandRunner() { QCoreApplication::instance()->installEventFilter(this); }
    ~PostedCommandRunner() override
    {
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), kExecuteCommandEventType);
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == QCoreApplication::instance() && e->type() == QEvent::Type(kExecuteCommandEventType)) {
            ExecutePostedCommand(static_cast<ExecuteCommandEvent *>(e));
            return true;
        }
        return false;
    }
    static void Drain()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents(QCoreApplication::instance(), kExecuteCommandEventType);
    }
};

// Stands for the main window controller and the audio grabber.
class FakeWindowsNode : public CommandTarget
{
public:
    FakeWindowsNode() : CommandTarget(nullptr, "FakeWindows", false) {}

    // Queue-size reports arrive from every wrapper thread at once.
    void execCommand(Command *cmd) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        seen.push_back(cmd->typeStr());
        switch (cmd->type()) {
        case cmd_id::GetGameModeCmd: static_cast<GetGameModeCmd *>(cmd)->m_answer = gameMode; break;
        case cmd_id::GetCameraModeCmd: static_cast<GetCameraModeCmd *>(cmd)->m_answer = cameraMode; break;
        case cmd_id::GetAllAudioDeviceCountCmd: static_cast<GetAllAudioDeviceCountCmd *>(cmd)->m_count = audioCount; break;
        case cmd_id::GetAudioDeviceListCmd: {
            auto *list = static_cast<GetAudioDeviceListCmd *>(cmd);
            if (audioCount > 0 && (list->m_listKind == 1 || list->m_listKind == 2))
                list->m_devices.push_back({"Mic", 101, "mic0|Mic", "Mic"});
            break;
        }
        case cmd_id::ShowMainDialogOnStop: mainDialogCodes.push_back(static_cast<ShowMainDialogOnStop *>(cmd)->m_code); break;
        case cmd_id::ShowWindowsCmd: windowMasks.push_back(static_cast<ShowWindowsCmd *>(cmd)->m_mask); break;
        case cmd_id::BroadcastingModeCmd: pictureModes.push_back(static_cast<BroadcastingModeCmd *>(cmd)->m_mode); break;
        case cmd_id::SetProgressMaxCmd: progressMax.push_back(static_cast<SetProgressMaxCmd *>(cmd)->m_max); break;
        default: break;
        }
    }

    int count(const char *type) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        int n = 0;
        for (const std::string &s : seen)
            n += s == type;
        return n;
    }

    bool gameMode = false;
    bool cameraMode = false;
    int audioCount = 1;
    std::vector<std::string> seen;
    std::vector<int> mainDialogCodes;
    std::vector<int> windowMasks;
    std::vector<int> pictureModes;
    std::vector<int> progressMax;

private:
    mutable std::mutex m_lock;
};

// Stands for the frame clock: records the codes of the packets it receives.
class FakeClockNode : public CommandTarget
{
public:
    FakeClockNode() : CommandTarget(nullptr, "FakeClock", false) {}
    void ReceivePacket(Packet *p, int) override
    {
        codes.push_back(CommandPacket::CodeOf(p));
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int) override
    {
        codes.push_back(CommandPacket::CodeOf(p));
        profiles.push_back(p->GetProfile());
        delete p;
    }
    std::vector<int> codes;
    std::vector<int> profiles;
};

// Stands for the windows' root (ui/UICommander): a node named "UICommander"
// holding the quality suggestion, as the real one does, made through the
// root's factory; records the parent of each one it makes.
struct FakeUIFactory
{
    std::vector<CommandTarget *> parents;
    bool enabled = true;

    void install()
    {
        if (!enabled) {
            SetUICommanderFactory({});
            return;
        }
        SetUICommanderFactory([this](CommandTarget *parent) {
            parents.push_back(parent);
            auto node = std::make_shared<CommandTarget>(parent, "UICommander", false);
            node->addCommandTarget(std::make_shared<QualitySuggestionCommander>(node.get(), "QualitySuggestionCommander"));
            return node;
        });
    }
    ~FakeUIFactory() { SetUICommanderFactory({}); }
};

// A root over a private settings folder with the fakes wired in.
class RootFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(CopyShippedResources(m_dir.path())) << "build the resources first";
        SetMainThread();
        m_settings = std::make_unique<settings::HarvolySettings>(m_dir.path() + QLatin1Char('/'));
        m_settings->Load();
        SetSettingsObject(m_settings.get());
        m_boxes.install();
        m_ui.install();
        root = getGlobalCommander();
        windows = std::make_shared<FakeWindowsNode>();
        clock = std::make_shared<FakeClockNode>();
        root->addCommandTarget(windows);
        root->Disconnect(0);
        root->ConnectTo(*clock, 0, 0);
    }

    void TearDown() override
    {
        PostedCommandRunner::Drain();
        deleteGlobalCommander();
        SetSettingsObject(nullptr);
    }

    settings::SettingsHandler<settings::GlobalSettings> global() { return m_settings->GetGlobal(); }

    void Exec(Command &&cmd)
    {
        root->execCommand(&cmd);
        PostedCommandRunner::Drain();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<settings::HarvolySettings> m_settings;
    PostedCommandRunner m_posted;
    BoxRecorder m_boxes;
    FakeUIFactory m_ui;
    GlobalCommander *root = nullptr;
    std::shared_ptr<FakeWindowsNode> windows;
    std::shared_ptr<FakeClockNode> clock;
};
