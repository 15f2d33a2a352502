#pragma once
// What the camera node's tests over a real capture path share: a root that
// pumps posted commands on the test thread, the node wired between a clock
// source and a sink over a given capture manager, and the clock's side of a
// handshake on a thread of its own. Fixtures take it as a second base, so
// their tests keep the plain names root, manager, source and node.

#include "Commanders/sources/CameraCommander.h"
#include "Control/RootTarget.h"
#include "capture/CaptureManager.h"
#include "settings/SettingsObject.h"
#include "support/CameraTestSupport.h"
#include "support/NodeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class CameraNodeRig
{
protected:
    void MakeRoot()
    {
        root = std::make_unique<CameraTestRoot>();
        SetRootCommandTarget(root.get());
        SetPostCommandFunction([this](Command *cmd) { root->Post(cmd); });
    }

    // The node over capture, choosing the camera of the settings; its
    // pictures go to sink.
    void WireNode(std::shared_ptr<CaptureManager> capture, CommandTarget &sink)
    {
        manager = std::move(capture);
        CameraRootAccess access;
        access.captureManager = [this] { return manager; };
        access.cameraEnabled = [] { return true; };
        CameraCommander::SetRootAccess(access);
        node = std::make_shared<CameraCommander>(root.get(), "CameraCommander");
        root->addCommandTarget(node);
        source.ConnectTo(*node, 0, 0);
        node->ConnectTo(sink, 1, 0);
        node->initialize();
    }

    // The clock's side runs on a thread of its own while the test thread
    // plays the main thread.
    void SendFromClockThread(int code)
    {
        std::atomic<bool> done{false};
        std::thread clock([&] {
            source.SendPacket(NewLiveCommand(code), 0);
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] {
            root->Pump();
            return done.load();
        }, 30000));
        clock.join();
    }

    // Stops a started node, then takes the node, the manager, the root and
    // every process-wide hook down in the order they were made.
    void UnwireNode()
    {
        if (node && node->startState() == 2)
            SendFromClockThread(CMD_STOP);
        if (root)
            root->Pump();
        if (node)
            node->SetRootAccess({});
        node.reset();
        manager.reset();
        if (root)
            root->Discard();
        root.reset();
        CameraCommander::SetRootAccess({});
        SetPostCommandFunction({});
        SetRootCommandTarget(nullptr);
        SetSettingsObject(nullptr);
    }

    // One tick that waits for the camera's next picture.
    void Tick()
    {
        CommandPacket *t = NewLiveCommand(CMD_TICK);
        t->setWaitForCamera(true);
        source.SendPacket(t, 0);
        root->Pump();
    }

    static std::vector<RecordingSink::Item> PicturesIn(RecordingSink &sink)
    {
        std::vector<RecordingSink::Item> out;
        for (const auto &i : sink.snapshot())
            if (i.type == Packet::PAK_VIDEO)
                out.push_back(i);
        return out;
    }

    std::unique_ptr<CameraTestRoot> root;
    std::shared_ptr<CaptureManager> manager;
    SourceNode source;
    std::shared_ptr<CameraCommander> node;
};
