/*
 * Checks each audio command's numeric id and name, that none is a GUI command, and that the
 * payload fields of two commands lie in memory in their declared order. It also checks a few
 * constructor defaults and that one command's execute leaves its field null.
 */
#include "Control/commands/AudioCommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Address order of payload fields within one object: the declared order.
template <typename... P>
bool InOrder(const P *...fields)
{
    // The pack expands in argument order, so at[i] is the address of the i-th field given.
    const std::vector<uintptr_t> at = {reinterpret_cast<uintptr_t>(fields)...};
    // Addresses must rise strictly; two equal addresses fail as well.
    for (size_t i = 1; i < at.size(); ++i)
        if (at[i] <= at[i - 1])
            return false;
    return true;
}

} // namespace

TEST(AudioCommands, IdsNamesAndPayloadOrder)
{
    SetVolAudioDeviceCmd vol;
    AudioDevicesChangedCmd changed(true, 2);
    struct Case
    {
        // Each case owns its command through the base pointer, which is all the loop needs for
        // type, typeStr and isGuiCommand.
        std::unique_ptr<Command> cmd;
        int id;
        const char *name;
    };
    Case cases[] = {
        {std::make_unique<AudioMixerSettingsCmd>(), 33, "AudioMixerSettingsCmd"},
        {std::make_unique<HideAudioMixerCmd>(true), 61, "HideAudioMixerCmd"},
        {std::make_unique<SetVolAudioDeviceCmd>(), 67, "SetVolAudioDeviceCmd"},
        {std::make_unique<EnableAudioDeviceMixerCmd>(4), 74, "EnableAudioDeviceMixerCmd"},
        {std::make_unique<DisableAudioDeviceMixerCmd>(4), 75, "DisableAudioDeviceMixerCmd"},
        {std::make_unique<StartAudioPacketInMainThreadCmd>(), 144, "StartAudioPacketInMainThreadCmd"},
        {std::make_unique<StopAudioPacketInMainThreadCmd>(), 145, "StopAudioPacketInMainThreadCmd"},
        {std::make_unique<NotifyAudioGrabberQueueSizeCmd>(12), 173, "NotifyAudioGrabberQueueSizeCmd"},
        {std::make_unique<AudioMixerFlushCmd>(), 183, "AudioMixerFlushCmd"},
        {std::make_unique<FindCameraSourceCommanderCmd>(), 186, "FindCameraSourceCommanderCmd"},
        {std::make_unique<AudioDevicesChangedCmd>(), 193, "AudioDevicesChangedCmd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cmd->type(), c.id);
        EXPECT_STREQ(c.cmd->typeStr(), c.name);
        EXPECT_FALSE(c.cmd->isGuiCommand());
    }
    // The fields of the volume command must follow this order in memory.
    EXPECT_TRUE(InOrder(&vol.m_sourceId, &vol.m_volume, &vol.m_mute, &vol.m_applyMute, &vol.m_mono, &vol.m_deviceId,
                        &vol.m_save));
    EXPECT_TRUE(InOrder(&changed.m_connected, &changed.m_attempt));
    EXPECT_TRUE(changed.m_connected);
    EXPECT_EQ(changed.m_attempt, 2);
    FindCameraSourceCommanderCmd find;
    find.execute(); // does nothing
    // execute does not fill the camera node, which stays null.
    EXPECT_EQ(find.m_cameraNode, nullptr);
    // A new volume command starts at full volume, 1.0.
    EXPECT_EQ(vol.m_volume, 1.0);
}
