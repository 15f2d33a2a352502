#pragma once
// The unit that travels along the pins: a small header and a shared payload
// buffer (PacketData). Media packets (VideoFrame, AudioFrame) add their own
// fields behind the header; CommandPacket carries a command code.
//
// Ownership: a packet belongs to exactly one holder at a time (a node, a
// queue or a local variable); handing it on passes ownership, and the last
// holder deletes it. Packets are not locked: only the holder touches one.
// Several packets may share one buffer; it is freed with the last of them.
//
// Packet objects (of any class derived from Packet, up to 512 bytes) are
// recycled: a deleted packet's memory goes to a small cache of the deleting
// thread and from there, in batches, to a shared one that creating threads
// draw from, so a steady stream of packets allocates nothing once warm.

#include "Control/CommandIds.h"
#include "Control/PacketData.h"

#include <cstddef>
#include <cstdint>

class Packet
{
public:
    enum PACKET_TYPE : int32_t {
        PAK_NONE = kPacketTypeNone,
        PAK_VIDEO = kPacketTypeVideo,
        PAK_AUDIO = kPacketTypeAudio,
        PAK_COMMAND = kPacketTypeCommand,
        PAK_SYNC_SOURCE = kPacketTypeSyncSource,
    };

    // The custom quality level, the profile of a packet nobody tagged.
    static constexpr int kCustomProfile = 10;

    // A new buffer of the capacity under the budget (force ignores it); the
    // size is the capacity, or 0 when no buffer was made; created now.
    Packet(unsigned capacity, unsigned frameNumber, PACKET_TYPE type, bool force);
    // A new buffer of the capacity, payload not copied; the header is
    // copied from other (when other is null the fields take their defaults).
    Packet(const Packet *other, unsigned capacity, bool force);
    // Shares other's buffer and copies its header (for nodes that keep a copy).
    Packet(const Packet &other) = default;
    Packet &operator=(const Packet &) = delete;
    virtual ~Packet();

    static void *operator new(std::size_t size);
    static void operator delete(void *memory, std::size_t size) noexcept;

    unsigned char *GetData() const { return m_data.data(); }
    unsigned GetSize() const { return m_size; }
    // Above the capacity: logged, and the size stays as it was.
    void SetSize(unsigned size);
    unsigned GetCapacity() const { return m_data.capacity(); }
    const PacketData &GetPacketData() const { return m_data; }
    // Holds data instead of the present buffer; the size becomes its
    // capacity.
    void SetPacketData(const PacketData &data);

    PACKET_TYPE GetType() const { return m_type; }
    const char *GetTypeStr() const { return TypeStr(m_type); }
    static const char *TypeStr(int type);

    unsigned FrameNumber() const { return m_frameNumber; }
    void SetFrameNumber(unsigned n) { m_frameNumber = n; }
    double GetCreationTime() const { return m_creationTime; }
    void SetCreationTime(double ms) { m_creationTime = ms; }
    int32_t ThreadWrapperQSize() const { return m_threadWrapperQSize; }
    void SetThreadWrapperQSize(int32_t n) { m_threadWrapperQSize = n; }
    int32_t ThreadWrapperId() const { return m_threadWrapperId; }
    void SetThreadWrapperId(int32_t id) { m_threadWrapperId = id; }
    bool InternetWriteSkip() const { return m_internetWriteSkip; }
    void SetInternetWriteSkip(bool skip) { m_internetWriteSkip = skip; }
    // A settings::SettingsLevelType value (0 to 10); kept as an int so that
    // the framework does not depend on the settings store.
    int GetProfile() const { return m_profile; }
    void SetProfile(int level) { m_profile = level; }
    bool IsMainProfile() const { return m_mainProfile; }
    void SetMainProfile(bool main) { m_mainProfile = main; }

private:
    PacketData m_data;
    unsigned m_size = 0;
    double m_creationTime = 0.0;
    unsigned m_frameNumber = 0;
    PACKET_TYPE m_type = PAK_NONE;
    int32_t m_threadWrapperQSize = 0;
    int32_t m_threadWrapperId = -1;
    bool m_internetWriteSkip = false;
    int m_profile = kCustomProfile;
    bool m_mainProfile = true;
};

// A command code travelling along the pins: 1 tick, 2 start, 3 stop, 4 end of
// the audio on a stop (CommandPacketCode). Nodes that fan one out create a new
// CommandPacket per output with every field copied (the copy constructor).
class CommandPacket : public Packet
{
public:
    explicit CommandPacket(int code = 0);
    CommandPacket(const CommandPacket &other) = default;

    int code() const { return m_code; }
    void setCode(int code) { m_code = code; }

    // Tick only: set by the frame clock when the camera paces it.
    bool waitForCamera() const { return m_waitForCamera; }
    void setWaitForCamera(bool on) { m_waitForCamera = on; }
    // Tick only: the camera node takes its newest frame.
    bool takeNewest() const { return m_takeNewest; }
    void setTakeNewest(bool on) { m_takeNewest = on; }
    // Tick only: the share of camera frames the camera node drops.
    double cameraDropFactor() const { return m_cameraDropFactor; }
    void setCameraDropFactor(double f) { m_cameraDropFactor = f; }

    // The code of a packet when it is a command packet, else 0.
    static int CodeOf(const Packet *packet);

private:
    int32_t m_code;
    bool m_waitForCamera = false;
    bool m_takeNewest = false;
    double m_cameraDropFactor = 0.0;
};
