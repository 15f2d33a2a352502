#pragma once
// EncoderCommander (kind 7): the node between the processor and the measure
// node. It owns every encoder of the program, each behind a thread wrapper of
// its own: one H.264 encoder node (layered or single level) or one per member
// level of the multi-quality levels, and one AAC encoder node per such level.
// At each start it decides the way (single, layered or per profile), applies
// the video settings and rewires the encoders; it hands each picture to the
// encoder of its profile, every audio frame to every connected AAC encoder
// (tagged with that encoder's profile) and passes the encoded media on. It
// also saves the main profile's next picture as a JPEG thumbnail on request
// and, with "image_debug_folder" set, every picture as a debug JPEG.
//
// Pins: in 0 pictures and command packets -> out 0, which is wired back into
//   in 6 at every start, so a start packet rebuilds the wiring before it
//   reaches the encoders; in 6 -> out 6 + k (k-th connected video encoder's
//   wrapper, in 0); in 2 audio -> out 20 + k (k-th audio wrapper, in 1);
//   in 1 encoded video (every video encoder's out 0) -> out 1; in 3 encoded
//   audio -> out 3; in 4 -> out 4; in 5 deleted; any other in N -> out N.
// Thread: none of its own. Inputs 0, 2 and 6 and the start hook run on the
//   processor wrapper's thread; in 1 and in 3 on the producing encoder
//   wrapper's thread, touching only the base's start count and the running
//   flag (the last returning stop packet runs the stop hook there, while the
//   processor's thread waits for that wrapper's hand-over).
//   SaveNextFrameCmd comes on the main thread.
// Locks: none of its own. The wiring and the encoder records change only in
//   the start hook, before the start packet reaches any encoder thread. The
//   frame request crosses threads through atomics: the seconds value first,
//   then the flag with release order.
// Ownership: the record lists and the child list share the encoder and
//   wrapper nodes; every packet received is sent on or deleted.

#include "Commanders/encoding/VideoSettingsValues.h"
#include "Control/CommandTarget.h"
#include "settings/HarvolySettings.h"

#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class AudioEncoderCommander;
class Command;
class H264vSoftsEncoderCommander;
class Packet;
class QIODevice;
class ThreadWrapperCommander;
class VideoFrame;

// One H.264 encoder node and what the per-profile way applies to it.
struct VideoEncoders : VideoSettingsValues {
    settings::SettingsLevelType level = settings::SETTINGS_LEVEL_CUSTOM; // custom: the layered or single encoder
    bool main = false;
    int pin = -1; // this node's out pin feeding the wrapper; -1 while not connected
    std::shared_ptr<H264vSoftsEncoderCommander> encoder;
    std::shared_ptr<ThreadWrapperCommander> wrapper;
    bool active = false; // takes part in the current start
};

// One AAC encoder node.
struct AudioEncoder {
    bool active = false;
    int pin = -1; // -1 while not connected
    settings::SettingsLevelType level = settings::SETTINGS_LEVEL_CUSTOM;
    std::shared_ptr<ThreadWrapperCommander> wrapper; // kind 27
    std::shared_ptr<AudioEncoderCommander> encoder;
};

class EncoderCommander : public CommandTarget
{
public:
    static constexpr int kLoopPin = 6;
    static constexpr int kFirstAudioPin = 20;

    EncoderCommander(CommandTarget *parent, const char *name);
    ~EncoderCommander() override;

    // Handles SaveNextFrameCmd, then passes every command to the children.
    void execCommand(Command *cmd) override;
    // Per picture: a profile lookup, no allocation; per audio frame: one
    // packet header per extra audio encoder.
    void ReceivePacket(Packet *packet, int inPin) override;
    void ReceiveCommandPacket(Packet *packet, int inPin) override;
    void OnStopCommandPacket() override;
    void OnStartCommandPacket(Packet *packet) override;

    void onSaveNextFrameCmd(Command *cmd);

    // The first active record of the frame's profile, or -1.
    int GetEncoderIndex(const VideoFrame *frame) const;
    // The first active main record, or -1.
    int GetMainEncoderIndex() const;

    // Writes the picture (YUV 4:2:0 only) as a JPEG at quality 85 into file,
    // which is created or truncated but never reached through a final link.
    // False when nothing was written.
    bool SaveDebugImage(VideoFrame *frame, const QString &file);
    // The same under the next debug name in the debug folder.
    bool SaveDebugImage(VideoFrame *frame);
    // The private per-user folder the thumbnails are written to.
    static QString ThumbnailFolder();

    // What the node holds, for its owner and tests.
    const std::vector<VideoEncoders> &videoEncoders() const { return m_encoders; }
    const std::vector<AudioEncoder> &audioEncoders() const { return m_audioEncoders; }
    bool perProfile() const { return m_perProfile; }
    int connectedAudioEncoders() const { return m_connectedAudio; }
    int videoCodec() const { return m_videoCodec; }
    const std::string &debugFolder() const { return m_debugFolder; }
    bool debugSaving() const { return m_debugSaving; }

private:
    void CreateChilds();
    void InitializeEncodersList();
    void InitializeAudioEncodersList();
    void AddTargets();

    void ApplyProfiles();
    void MakeConnections();
    void MakeDisconnections();
    void ConnectEncoders();
    void ConnectAudioEncoders();
    void StartDebugImages();

    void SendToAllEncoders(Packet *packet);
    void SendToAllAudioEncoders(Packet *packet);
    // Serves a pending SaveNextFrameCmd with this picture.
    void ServeFrameRequest(VideoFrame *frame);
    bool WriteJpeg(VideoFrame *frame, QIODevice &out);

    std::vector<VideoEncoders> m_encoders;     // built once; changed in the start hook
    bool m_perProfile = false;                 // processor thread (start hook)
    bool m_multiQuality = false;               // processor thread (start hook)
    std::vector<AudioEncoder> m_audioEncoders; // built once; changed in the start hook
    int m_connectedAudio = 0;                  // processor thread
    std::atomic<bool> m_running{false};        // start hook, stop hook (any encoder thread), pictures
    int m_videoCodec = 0;                      // processor thread
    std::atomic<bool> m_frameRequest{false};   // set on the main thread, cleared on the processor's
    std::atomic<int> m_frameRequestSeconds{0}; // written before m_frameRequest is set
    std::unique_ptr<unsigned char[]> m_buffer; // processor thread: 24-bit picture for the JPEG writer, freed at the stop
    int m_bufferSize = 0;
    int m_debugImageCounter = 0;               // processor thread
    std::string m_debugFolder;                 // processor thread; ends in "/" once set
    bool m_debugSaving = false;                // processor thread
};
