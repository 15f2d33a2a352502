#pragma once
// The one registry of the program's numbers: every command id, node kind id,
// broadcast error code, command-packet code, packet type and custom event
// type. Two subsystems can never claim one number: the tables below are
// checked for duplicates at compile time. Command classes themselves live
// beside the node that sends or handles them; they take their id and
// typeStr() from here (QUILLON_COMMAND_TYPE in Control/Command.h).
//
// Where two descriptions of a command disagree, the one that defines it
// holds; the payload notes in the command classes follow that definition.

#include <cstddef>

// X(id, class name, derives from GuiCommand)
#define QUILLON_COMMAND_LIST(X) \
    X(0, AboutCmd, false) \
    X(1, QuitCmd, false) \
    X(2, ShowSettingsCmd, false) \
    X(3, StartBroadcastBeginCmd, false) \
    X(4, StartBroadcastRequestCmd, false) \
    X(5, StartBroadcastFinishedCmd, false) \
    X(6, ShowBroadcastingUiCmd, false) \
    X(7, BroadcastErrorNotifyCmd, false) \
    X(8, StopBroadcastBeginCmd, false) \
    X(9, StopBroadcastRequestCmd, false) \
    X(10, StopBroadcastFinishedCmd, false) \
    X(11, StopBroadcastBreakSourceCmd, false) \
    X(12, ReconnectCmd, false) \
    X(13, ResetReconnectCmd, false) \
    X(19, InitRTMPWriterCmd, false) \
    X(20, SendSpsPpsCmd, false) \
    X(21, SendAudioConfigCmd, false) \
    X(25, ShowWindowsCmd, true) \
    X(27, ShowProgressCmd, true) \
    X(28, ShowBackGroundProgressCmd, true) \
    X(29, SetProgressMaxCmd, true) \
    X(30, ShowStartingProgressCmd, true) \
    X(31, ShowStoppingProgressCmd, true) \
    X(32, ShowInitializingProgressCmd, true) \
    X(33, AudioMixerSettingsCmd, false) \
    X(34, CaptureAreaCmd, false) \
    X(35, ControlBarSetInfoCmd, true) \
    X(36, PreviewCmd, false) \
    X(37, TryToApplyVideoSettingsCmd, false) \
    X(38, ApplyVideoSettingsCmd, false) \
    X(39, SetEncoderProfileCmd, false) \
    X(41, NotLoggedInChatCmd, false) \
    X(44, StartSourceCmd, false) \
    X(45, StopSourceCmd, false) \
    X(47, ShowMainDialogOnStop, false) \
    X(48, GetHotKeysControllerCmd, false) \
    X(49, GetGameModeCmd, false) \
    X(50, GetCameraModeCmd, false) \
    X(52, ForceResetCommanderOnStuckCmd, false) \
    X(53, StartRepaintTimerCmd, false) \
    X(58, UpdateBoxCmd, false) \
    X(59, CroppingBoxCmd, false) \
    X(60, ShowAudioMixerCmd, false) \
    X(61, HideAudioMixerCmd, false) \
    X(62, ShowColorCorrectionCmd, true) \
    X(63, AudioMixerUvMeterValueCmd, true) \
    X(64, AudioMixerSetVolumeCmd, true) \
    X(65, CreateAudioDeviceCmd, false) \
    X(66, DeleteAudioDeviceCmd, false) \
    X(67, SetVolAudioDeviceCmd, false) \
    X(68, SetMonoAudioDeviceCmd, false) \
    X(69, SetVolAudioMixerCmd, false) \
    X(70, UpdateMasterVolAudioCmd, false) \
    X(71, SetMonoModeCmd, false) \
    X(72, GetAllAudioDevicesCmd, false) \
    X(73, GetAllAudioDeviceCountCmd, false) \
    X(74, EnableAudioDeviceMixerCmd, false) \
    X(75, DisableAudioDeviceMixerCmd, false) \
    X(77, GetTotalFramesCmd, false) \
    X(78, MinimizeButtonPressedCmd, false) \
    X(80, GameReadyCmd, false) \
    X(81, EnableCaptureDeviceAudioCmd, false) \
    X(82, DisableCaptureDeviceAudioCmd, false) \
    X(83, SetCaptureDeviceAudioVolumeCmd, false) \
    X(84, SetCaptureDeviceAudioMonoCmd, false) \
    X(85, LoadWebViewCmd, false) \
    X(87, StartUpdateCmd, false) \
    X(88, RequestRtmpBitrateCmd, false) \
    X(89, RequestStreamStartTime, false) \
    X(90, GetAudioDeviceListCmd, false) \
    X(91, GetAudioDeviceInfCmd, false) \
    X(92, DeviceSyncLostCmd, false) \
    X(93, ChannelsInfoCmd, false) \
    X(94, BroadcastingModeCmd, false) \
    X(95, LoginCmd, false) \
    X(96, ShowTrayIconCmd, false) \
    X(97, UpdateQualityComboCmd, false) \
    X(98, DisplayTextCmd, false) \
    X(100, TestCmd, false) \
    X(101, GetVisibleWindowsCmd, true) \
    X(102, MinimizeAllWindowsCmd, false) \
    X(103, NotifyAudioVideoMuxerQueueSizeCmd, false) \
    X(104, NotifyAudioVideoMuxerInternalQueueSizeCmd, true) \
    X(105, NotifyVideoEncoderQueueSizeCmd, false) \
    X(106, NotifyAudioEncoderQueueSizeCmd, false) \
    X(107, NotifyProcessorQueueSizeCmd, false) \
    X(108, NotifyCameraDropFramesCmd, false) \
    X(110, NotifyEffectFrameDropCmd, true) \
    X(111, NotifyEffectQueueSizeCmd, true) \
    X(112, NotifyMuxerInternetDropCmd, false) \
    X(113, NotifyConnectionLostCmd, false) \
    X(114, NotifyConnectionLostReconnectSuccessfullCmd, false) \
    X(115, ConnectionLostReconnectCmd, false) \
    X(116, ChangeSourceFpsCmd, false) \
    X(119, MemoryShortageAlertCmd, false) \
    X(123, DisableGameModeCmd, false) \
    X(126, GameTimerEventCmd, false) \
    X(128, AttachToWebviewCmd, false) \
    X(129, SendChannelNameToGameCmd, false) \
    X(132, GameServiceMessageCmd, false) \
    X(133, GameErrorMessageCmd, false) \
    X(140, GameHookedProcessCmd, false) \
    X(143, GetMainWindowCmd, false) \
    X(144, StartAudioPacketInMainThreadCmd, false) \
    X(145, StopAudioPacketInMainThreadCmd, false) \
    X(146, StartCameraPacketInMainThreadCmd, false) \
    X(147, StopCameraPacketInMainThreadCmd, false) \
    X(148, GetServerIpCmd, false) \
    X(149, GetReconnectCountCmd, false) \
    X(150, GetPingTimeCmd, false) \
    X(151, GetAverageBandWidthCmd, false) \
    X(152, SendStatsCmd, false) \
    X(153, SaveToFileCmd, false) \
    X(154, StreamToAkamaiCmd, false) \
    X(155, RtmpWriterUseAkamaiCmd, false) \
    X(156, LoseConnectionCmd, false) \
    X(157, SetHarvolyChannelCmd, false) \
    X(158, SetProfileLevelTypeCmd, false) \
    X(159, ShowDeviceConfigCmd, false) \
    X(160, SetUserNameFolderCmd, false) \
    X(161, SaveAudioMixerDevicesCmd, false) \
    X(162, AudioMixSetCmd, true) \
    X(164, AudioRecordingCaptureManagerEnableCheckCmd, false) \
    X(165, AudioGrabberStartForSettingCmd, false) \
    X(166, AudioGrabberStopForSettingCmd, false) \
    X(167, SetFrameGrabberSync, false) \
    X(168, MemorySuggestionCmd, false) \
    X(169, DisplayDebugStatsCmd, false) \
    X(170, DisplayDebugInfoCmd, false) \
    X(171, MixerDebugPreviewCmd, false) \
    X(172, OutPutInfoCmd, true) \
    X(173, NotifyAudioGrabberQueueSizeCmd, false) \
    X(175, WriteStatsToLogCmd, false) \
    X(176, NotifyTotalQueueSizeCmd, false) \
    X(177, NotifyVideoBitrateCmd, false) \
    X(178, NotifyAudioBitrateCmd, false) \
    X(180, SaveRecordingWindowCmd, false) \
    X(181, SetStreamNameCmd, false) \
    X(182, RequestStreamNameCmd, false) \
    X(183, AudioMixerFlushCmd, false) \
    X(185, SetStopTimePointFromSourceCmd, false) \
    X(186, FindCameraSourceCommanderCmd, false) \
    X(188, ColorCorrectionSettingsCmd, false) \
    X(189, BroadcastStatusMessageCmd, false) \
    X(190, LocalFileNameCmd, false) \
    X(191, RenameLocalFileCmd, false) \
    X(192, DeviceStateEventCmd, false) \
    X(193, AudioDevicesChangedCmd, false) \
    X(194, SelectedDeviceChangedCmd, false) \
    X(195, GetSettingDeviceInfoCmd, false) \
    X(196, SettingDeviceAudioPresentCmd, false) \
    X(197, GetSettingDeviceFpsCmd, false) \
    X(198, GetSettingDeviceResolutionCmd, false) \
    X(200, AudioPreviewSetCmd, true) \
    X(201, NotifyMemoryInfoCmd, false) \
    X(202, CheckStartingStateCmd, false) \
    X(203, BeforeBroadcastWindowCmd, false) \
    X(204, PostToChannelWindowCmd, false) \
    X(205, SaveNextFrameCmd, false) \
    X(207, MeasureResetCmd, false) \
    X(208, CorvelPromoCmd, false)

// Ids that are handled somewhere but have no command class and no sender.
// They stay reserved so that nobody reuses them. R(id, name)
#define QUILLON_RESERVED_COMMAND_LIST(R) \
    R(46, ChangeDesktopResolutionCmd) \
    R(117, GetAudioEncoderParamsCmd) \
    R(163, AudioMixUpdateCmd) \
    R(174, RestartAudioDevicesCmd) \
    R(184, SetStopTimePointCmd) \
    R(187, DeviceAsyncDetectNotifyCmd)

// cmd_id::StartBroadcastBeginCmd etc. (the names are the classes' names).
namespace cmd_id {
enum : int {
#define QUILLON_X(id, name, gui) name = id,
#define QUILLON_R(id, name) Reserved##name = id,
    QUILLON_COMMAND_LIST(QUILLON_X) QUILLON_RESERVED_COMMAND_LIST(QUILLON_R)
#undef QUILLON_X
#undef QUILLON_R
};
} // namespace cmd_id

// Node kinds (CommandTarget::m_kind). Only the thread wrapper interprets its
// own kind; the others are distinct labels. 0 is the base's value and is kept
// by several classes on purpose.
#define QUILLON_NODE_KIND_LIST(K) \
    K(0, ConstantFrameRate) \
    K(1, AudioGrabberCommander) \
    K(2, AudioVideoMuxerCommander) \
    K(3, BroadcastCommander) \
    K(4, CameraCommander) \
    K(5, ColorCorrectionCommander) \
    K(6, ColorspaceConverterCommander) \
    K(7, EncoderCommander) \
    K(8, GlobalCommander) \
    K(10, MeasureCommander) \
    K(11, PreviewCommander) \
    K(12, PreviewAudioCommander) \
    K(13, ProcessorCommander) \
    K(14, QualitySuggestionCommander) \
    K(18, UvMeterCommander) \
    K(19, RescalerCommander) \
    K(20, SinkCommander) \
    K(21, SourceCommander) \
    K(22, TestCommander) \
    K(23, ThreadWrapperPlain) \
    K(24, ThreadWrapperMuxer) \
    K(25, ThreadWrapperVideoEncoder) \
    K(27, ThreadWrapperAudioEncoder) \
    K(28, ThreadWrapperProcessor) \
    K(29, EffectsCommander) \
    K(30, DesktopGrabberCommander) \
    K(32, FrameGrabberCommander) \
    K(34, AboutDialogCommander) \
    K(35, BroadcastDialogCommander) \
    K(36, MainDialogCommander) \
    K(37, SettingsCommander) \
    K(38, UpdateBoxCommander) \
    K(39, CroppingBoxCommander) \
    K(42, MixerCommander) \
    K(43, AudioEncoderCommander) \
    K(44, RTMPWriterCommander) \
    K(45, RTMPFileWriterCommander) \
    K(47, ReconnectCommander) \
    K(48, MultiQualityCommander) \
    K(49, MuxBroadcastCommander) \
    K(50, DeviceConfigWndCommander) \
    K(52, MP4vSoftsMuxerCommander) \
    K(53, SaveRecordingWindowCommander) \
    K(54, BeforeYouStartCommander) \
    K(54, PostToChannelCommander) \
    K(55, CorvelPromoCommander)

// Kinds that two classes share by design (nobody reads them).
#define QUILLON_SHARED_NODE_KINDS 0, 54

namespace node_kind {
enum : int {
    Base = 0,
    ColorCorrectionWindowCommander = 0,
#define QUILLON_K(id, name) name = id,
    QUILLON_NODE_KIND_LIST(QUILLON_K)
#undef QUILLON_K
};
} // namespace node_kind

// The code of BroadcastErrorNotifyCmd. The root keeps the first non-zero code
// of a broadcast; codes above 22 lead to no reconnection, and to no message
// but for 23 to 27 (24, 26 and 27, the recording's, are told at once and not
// kept).
enum BroadcastErrorCode : int {
    BEC_NONE = 0,                 // reconnection given up; never stored
    BEC_CONNECTION = 1,           // RTMP writer cannot connect or publish
    BEC_CAMERA = 2,               // camera cannot be opened or restarted
    BEC_AUDIO_DEVICE = 3,         // audio device cannot be opened
    BEC_CAPTURE_DROP_FRAMES = 4,  // capture card drops frames
    BEC_CAPTURE_CPU_SLOW = 5,     // camera drops frames / source rate lowered
    BEC_AUDIO = 6,
    BEC_VP6_ENCODER = 7,
    BEC_H264_ENCODER_INIT = 8,
    BEC_H264_ENCODER_INIT_AGAIN = 9,
    BEC_RESTART = 10,
    BEC_CAMERA_OTHER = 11,
    BEC_DESKTOP_RECORDING = 12,   // screen grab timed out
    BEC_AUDIO_RECORDING = 13,
    BEC_INTERNET_QUEUE = 14,      // outgoing queues keep growing
    BEC_STUCK_THREAD = 15,        // stuck thread wrapper (other kinds)
    BEC_STUCK_VIDEO_ENCODER = 16, // stuck video-encoder wrapper
    BEC_STUCK_AUDIO_ENCODER = 17, // stuck audio-encoder wrapper
    BEC_MEMORY = 18,
    BEC_FRAME_LIMIT = 19,
    BEC_TIME_LIMIT = 20,
    BEC_BROADCAST_UNAVAILABLE = 21,
    BEC_AUTO_RESTART = 22,
    BEC_RECONNECT_GAVE_UP = 23,   // reconnection attempts used up: told to the user
    BEC_RECORDING_FAILED = 24,    // the local recording cannot be written: told at once, not
                                  // stored, the broadcast goes on
    BEC_NO_INGEST_POINT = 25,     // the service names no entry point for a profile's quality
    BEC_RECORDING_NOT_STARTED = 26, // no recording file can be made at the start: told at once,
                                    // not stored, the broadcast goes on unrecorded
    BEC_RECORDING_PART_NOT_STARTED = 27, // no file for a chunk at a chunk change: likewise
};

// CommandPacket codes.
enum CommandPacketCode : int {
    CMD_TICK = 1,
    CMD_START = 2,
    CMD_STOP = 3,
    CMD_AUDIO_LAST = 4,
};

// Packet::PACKET_TYPE values.
enum PacketTypeId : int {
    kPacketTypeNone = 0,
    kPacketTypeVideo = 1,
    kPacketTypeAudio = 2,
    kPacketTypeCommand = 3,
    kPacketTypeSyncSource = 4,
};

// Custom Qt event types (Control/AppEvents.h and the root's posted-command
// event use these numbers).
enum CustomEventTypeId : int {
    kAssertionEventTypeId = 1001,
    kQuitEventTypeId = 1002,
    kExecuteCommandEventTypeId = 1003,
};

namespace command_registry {

struct CommandEntry
{
    int id;
    const char *name;
    bool gui;
};

inline constexpr CommandEntry kCommands[] = {
#define QUILLON_X(id, name, gui) {id, #name, gui},
#define QUILLON_R(id, name) {id, "Reserved" #name, false},
    QUILLON_COMMAND_LIST(QUILLON_X) QUILLON_RESERVED_COMMAND_LIST(QUILLON_R)
#undef QUILLON_X
#undef QUILLON_R
};

inline constexpr int kNodeKinds[] = {
#define QUILLON_K(id, name) id,
    QUILLON_NODE_KIND_LIST(QUILLON_K)
#undef QUILLON_K
};

inline constexpr int kSharedNodeKinds[] = {QUILLON_SHARED_NODE_KINDS};

inline constexpr int kErrorCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};

inline constexpr int kCommandPacketCodes[] = {CMD_TICK, CMD_START, CMD_STOP, CMD_AUDIO_LAST};

inline constexpr int kPacketTypes[] = {kPacketTypeNone, kPacketTypeVideo, kPacketTypeAudio, kPacketTypeCommand,
                                       kPacketTypeSyncSource};

inline constexpr int kEventTypes[] = {kAssertionEventTypeId, kQuitEventTypeId, kExecuteCommandEventTypeId};

template <std::size_t N>
constexpr bool CommandIdsUnique(const CommandEntry (&t)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (t[i].id == t[j].id)
                return false;
    return true;
}

template <std::size_t N>
constexpr bool CommandNamesUnique(const CommandEntry (&t)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j) {
            const char *a = t[i].name;
            const char *b = t[j].name;
            while (*a && *a == *b)
                ++a, ++b;
            if (*a == *b)
                return false;
        }
    return true;
}

template <std::size_t N>
constexpr bool ValuesUnique(const int (&t)[N], const int *allowed = nullptr, std::size_t allowedCount = 0)
{
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (t[i] == t[j]) {
                bool ok = false;
                for (std::size_t k = 0; k < allowedCount; ++k)
                    ok = ok || allowed[k] == t[i];
                if (!ok)
                    return false;
            }
    return true;
}

static_assert(CommandIdsUnique(kCommands), "two commands claim one id");
static_assert(CommandNamesUnique(kCommands), "one command name carries two ids");
static_assert(ValuesUnique(kNodeKinds, kSharedNodeKinds, sizeof kSharedNodeKinds / sizeof(int)),
              "two node classes claim one kind id");
static_assert(ValuesUnique(kErrorCodes), "two broadcast error codes share a value");
static_assert(ValuesUnique(kCommandPacketCodes), "two command-packet codes share a value");
static_assert(ValuesUnique(kPacketTypes), "two packet types share a value");
static_assert(ValuesUnique(kEventTypes), "two custom event types share a value");

// The class name of a command id (the reserved ids give "Reserved..."), or
// null for an id nobody declared.
constexpr const char *CommandName(int id)
{
    for (const CommandEntry &e : kCommands)
        if (e.id == id)
            return e.name;
    return nullptr;
}

constexpr bool IsGuiCommandId(int id)
{
    for (const CommandEntry &e : kCommands)
        if (e.id == id)
            return e.gui;
    return false;
}

// Commands sent for every frame, packet, meter reading or statistics period
// (queue sizes, rates, meters, previews, status texts, the capture frame
// while it moves): about 400 a second while live. Their handlers' enter and
// leave lines would push the start of a broadcast out of the log within
// minutes, so they are traced only while the per-frame log is on
// (SetFrequentCommandTrace).
inline constexpr int kFrequentCommands[] = {
    cmd_id::CaptureAreaCmd,
    cmd_id::ControlBarSetInfoCmd,
    cmd_id::PreviewCmd,
    cmd_id::AudioMixerUvMeterValueCmd,
    cmd_id::AudioMixerSetVolumeCmd,
    cmd_id::GetTotalFramesCmd,
    cmd_id::RequestRtmpBitrateCmd,
    cmd_id::RequestStreamStartTime,
    cmd_id::DisplayTextCmd,
    cmd_id::NotifyAudioVideoMuxerQueueSizeCmd,
    cmd_id::NotifyAudioVideoMuxerInternalQueueSizeCmd,
    cmd_id::NotifyVideoEncoderQueueSizeCmd,
    cmd_id::NotifyAudioEncoderQueueSizeCmd,
    cmd_id::NotifyProcessorQueueSizeCmd,
    cmd_id::NotifyCameraDropFramesCmd,
    cmd_id::NotifyEffectFrameDropCmd,
    cmd_id::NotifyEffectQueueSizeCmd,
    cmd_id::NotifyMuxerInternetDropCmd,
    cmd_id::OutPutInfoCmd,
    cmd_id::NotifyAudioGrabberQueueSizeCmd,
    cmd_id::NotifyTotalQueueSizeCmd,
    cmd_id::NotifyVideoBitrateCmd,
    cmd_id::NotifyAudioBitrateCmd,
    cmd_id::BroadcastStatusMessageCmd,
    cmd_id::NotifyMemoryInfoCmd,
};
static_assert(ValuesUnique(kFrequentCommands), "a frequent command is listed twice");

constexpr bool IsFrequentCommand(int id)
{
    for (int f : kFrequentCommands)
        if (f == id)
            return true;
    return false;
}

} // namespace command_registry
