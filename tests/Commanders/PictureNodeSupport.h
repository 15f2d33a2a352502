/*
 * PictureNodeTest is a fixture base. SetUp zeroes the alert count and installs a post-command hook
 * that counts memory-shortage commands and deletes every command it gets. TearDown removes the
 * hook and the settings object and restores the default packet buffer limit, so a test may change
 * that limit freely. Start sends a node its command packet, the makers build its input pictures,
 * and KeepingSink keeps its output.
 */
#pragma once
// What the picture-node tests share: a settings store over a private copy of
// the shipped settings, a sink that keeps the pictures it receives, a count of
// memory alerts posted to the main thread, and picture makers.

#include "Control/Command.h"
#include "Control/CommandTarget.h"
#include "Control/Packet.h"
#include "Control/PacketData.h"
#include "Control/RootTarget.h"
#include "Control/VideoFrame.h"
#include "settings/HarvolySettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"
#include "support/PrivateSettings.h"
#include "QuillonTestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

class KeepingSink : public CommandTarget
{
public:
    KeepingSink() : CommandTarget(nullptr, "Sink", false) {}
    // The sink owns every packet it received and deletes them when it goes.
    ~KeepingSink() override
    {
        for (auto &p : packets)
            delete p.second;
    }
    void ReceivePacket(Packet *p, int pin) override
    {
        // Locked so that nodes may deliver from another thread.
        std::lock_guard<std::mutex> g(m);
        packets.emplace_back(pin, p);
    }
    // Reads without the lock and casts unchecked, so use it only once delivery has ended and only
    // for pins that carry VideoFrames.
    VideoFrame *frame(size_t i) { return static_cast<VideoFrame *>(packets.at(i).second); }
    std::mutex m;
    std::vector<std::pair<int, Packet *>> packets;
};

class PictureNodeTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The count is a function-level static shared by all tests, so it is reset before each
        // one.
        alerts() = 0;
        SetPostCommandFunction([](Command *cmd) {
            if (cmd->type() == cmd_id::MemoryShortageAlertCmd)
                ++alerts();
            delete cmd;
        });
    }
    void TearDown() override
    {
        SetPostCommandFunction(nullptr);
        SetSettingsObject(nullptr);
        PacketData::SetBufferSizeLimit(PacketData::kDefaultLimit);
    }
    static std::atomic<int> &alerts()
    {
        static std::atomic<int> n{0};
        return n;
    }
    void SetProgrammeSize(int w, int h)
    {
        auto general = m_settings->GetGeneralLevel();
        general->Widget_width(w);
        general->Widget_height(h);
    }
    static void Start(CommandTarget &node, int pin = 0) { node.ReceiveCommandPacketTarget(new CommandPacket(2), pin); }

    // A picture of the format and size, every byte from fill(offset).
    template <class Fill>
    static VideoFrame *Picture(int format, int w, int h, int rowBytes, unsigned size, Fill fill)
    {
        auto *f = new VideoFrame(size, 1, true);
        f->m_format = format;
        f->m_width = w;
        f->m_height = h;
        f->m_bytes_per_line = rowBytes;
        for (unsigned i = 0; i < size; ++i)
            f->GetData()[i] = fill(i);
        return f;
    }
    static VideoFrame *Rgb32(int w, int h, uint32_t bgra)
    {
        // Byte i takes byte i % 4 of bgra, lowest first, so 0xFF102030 lays out as 30 20 10 FF in
        // memory.
        return Picture(VideoFrame::RGB32, w, h, w * 4, unsigned(w * h * 4),
                       [bgra](unsigned i) { return uint8_t(bgra >> (8 * (i % 4))); });
    }
    static const uint8_t *Pixel(const VideoFrame *f, int x, int y)
    {
        // The address comes from the row pitch and whole bytes per pixel. In RGB32 with 32-byte
        // rows, pixel (2, 1) sits at offset 32 + 8 = 40.
        return f->GetData() + y * f->m_bytes_per_line + x * VideoFrame::BitsPerPixel(f->m_format) / 8;
    }
    // For a person to look at: RGB32 pictures land in the build tree.
    static void SavePng(const VideoFrame *f, const char *name)
    {
        if (f->m_format != VideoFrame::RGB32)
            return;
        QImage img(f->GetData(), f->m_width, f->m_height, f->m_bytes_per_line, QImage::Format_RGB32);
        QDir().mkpath((QuillonTestBuildDir() + QStringLiteral("/test-pictures")));
        img.save((QuillonTestBuildDir() + QStringLiteral("/test-pictures/")) + name + ".png");
    }

    // Declared first because m_dir and m_settings are initialised from it.
    PrivateSettings m_private; // installed while the test lives
    const QDir m_dir{m_private.folder()};
    settings::HarvolySettings *const m_settings = &m_private.store();
};
