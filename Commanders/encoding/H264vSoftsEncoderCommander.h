#pragma once
// H264vSoftsEncoderCommander: the node that owns one H.264 encoder. At each
// start it builds a new encoder for its profile (or, in the parallel mode of
// a multi-quality level, for every member profile at once), feeds it the
// pictures with a key picture forced at the key-frame interval, and destroys
// it at the stop.
//
// Pins: in 0: YUV 4:2:0 pictures, start and stop packets; out 0: encoded
// access units (format H264VSOFTS), then the command packets.
// When a profile it encodes gets its connection back (114), the next picture
// becomes a key picture, so that the new connection's pictures start with
// its sound instead of at the next regular key picture.
//
// Thread: no thread of its own; pictures and start/stop run on its thread
// wrapper's thread (kind 25), commands 37-39 on their sender's thread, 114
// on the main thread.
// Locks: m_lock guards the encoder pointer while pictures are encoded and at
// the stop (the start replaces the encoder on the same thread). The fields
// commands 37-39 write are read by the next start; only the key-frame
// interval is read per picture, and it is atomic, as are the levels of the
// run and the key-picture request that 114 reads and writes.

#include "Codec/H264vSoftsEncoder.h"
#include "Control/CommandTarget.h"
#include "Control/Sync.h"
#include "settings/HarvolySettings.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class VideoFrame;

class H264vSoftsEncoderCommander : public CommandTarget
{
public:
    H264vSoftsEncoderCommander(CommandTarget *parent, const char *name);
    ~H264vSoftsEncoderCommander() override;

    // Reads the current level's size, frame rate, quality_or_cpu, key-frame
    // interval and video bitrate. No thread, no children.
    void initialize() override;
    // Handles 37, 38, 39 and 114; passes nothing on.
    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void OnStopCommandPacket() override;
    void OnStartCommandPacket(Packet *packet) override;

    void onTryToApplyVideoSettingsCmd(Command *cmd);
    void onApplyVideoSettingsCmd(Command *cmd);
    void onSetEncoderProfileCmd(Command *cmd);
    // A reconnected profile of this run: asks for a key picture.
    void onNotifyConnectionLostReconnectSuccessfullCmd(Command *cmd);

    // Per picture: allocates nothing; takes m_lock.
    void EncodeFrame(VideoFrame *picture);

    // The member levels of the current multi-quality level as profiles,
    // ordered by area, smallest first.
    void CreateProfiles();
    // Position of the first record whose area exceeds area, or -1.
    static int get_insert_index(const std::vector<H264vSoftsEncoderProfileInfo> &profiles, int area);

    // Encoding threads for the kit: cores less two, shared among the member
    // levels when each profile has its own encoder (one more for a higher
    // profile on more than three cores); override (count_encoder_threads)
    // wins when above 0.
    static int EncoderThreadCount(int cores, bool severalProfilesInOneEncoder, int memberCount,
                                  bool higherProfile, int override);

    // Writes each level's preset bitrate into its "video_bitrate" (start-up).
    static void CorrectProfileXml();

    // What the node holds, for its owner and tests.
    int width() const { return m_width; }
    int height() const { return m_height; }
    int bitrate() const { return m_bitrate; }
    int keyFrameInterval() const { return m_keyFrameInterval.load(); }
    double frameRate() const { return m_frameRate; }
    bool higherProfile() const { return m_higherProfile; }
    const std::vector<H264vSoftsEncoderProfileInfo> &profiles() const { return m_profiles; }

private:
    struct VideoValues {
        int width, height, bitrate, keyFrameInterval;
    };
    static void ApplyRules(VideoValues &v);
    H264vSoftsEncoderProfileInfo SingleProfile(bool allowSkipping, double &maxBitrate);

    std::unique_ptr<H264vSoftsEncoder> m_encoder; // guarded by m_lock
    double m_frameRate = 0.0;
    int m_width = 0;
    int m_height = 0;
    int m_bitrate = 0;
    int m_qualityOrCpu = 0;
    std::atomic<int> m_keyFrameInterval{0};
    int m_sinceKey = 0; // wrapper thread only
    // Pictures handed to the encoder in this run, and of them the ones made
    // key pictures here (the interval's and a reconnection's), for the log.
    int64_t m_pictures = 0;   // wrapper thread only
    int64_t m_forcedKeys = 0; // wrapper thread only
    std::atomic<uint32_t> m_runLevels{0};  // bit per level the running encoder serves; 0 when none
    std::atomic<bool> m_keyRequested{false}; // the next picture becomes a key picture
    bool m_higherProfile = false;
    std::vector<H264vSoftsEncoderProfileInfo> m_profiles;
    settings::SettingsLevelType m_level = settings::SETTINGS_LEVEL_NORMAL;
    bool m_main = false;
    Mutex m_lock;
};
