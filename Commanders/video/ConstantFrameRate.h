#pragma once
// ConstantFrameRate: turns the irregular programme pictures into exactly one
// picture per period of the broadcast frame rate, stamped with the exact
// time of its period from 0 on. A picture is held until the next one shows
// how many periods it covers: empty periods are filled with shared copies of
// it (at most ten pictures per input picture, so a long stall is caught up
// step by step), and of several pictures in one period the newest wins.
// After a memory alert the node passes pictures through with their own
// stamps until the next start.
//
// Pins: in 0 -> out 0 for pictures; every other packet (ticks, start and
// stop) leaves at once on the pin number it came in on. The stop flushes the
// held picture ahead of the stop packet, for every period up to its own that
// a stall left unserved, within the same ten pictures.
// Thread: packets, start and stop on the processor wrapper's thread; the
// memory alert on the main thread only sets m_disabled. No lock.
// Ownership: the held frame is the node's; every picture not sent is
// released here.

#include "Control/CommandTarget.h"

#include <atomic>
#include <cstdint>

class Command;
class Packet;
class VideoFrame;

class ConstantFrameRate : public CommandTarget
{
public:
    // Most pictures one input picture may release (copies plus itself).
    static constexpr int64_t kMaxPicturesPerInput = 10;

    ConstantFrameRate(CommandTarget *parent, const char *name);
    ~ConstantFrameRate() override;

    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void OnStopCommandPacket() override;
    void OnStartCommandPacket(Packet *packet) override;

    // For tests: the period in ticks and the ticks per second in use.
    int32_t frameDuration() const { return m_frameDuration; }
    int32_t timeScale() const { return m_timeScale; }

private:
    void ClearQueue();
    // Restamps the picture to its period, sends it on out 0 and counts it.
    void SendFrame(VideoFrame *frame);
    // Sends the held picture for the periods up to the new one's and holds
    // the new one. Allocates nothing but packet headers (shared pixels).
    void ExtractFrames(VideoFrame *frame);
    // Sends the held picture n times (n - 1 shared copies, then itself) and
    // holds nothing; a copy refused its pixels ends it with the picture.
    void SendHeld(int64_t n);
    // The period a picture's time falls in, from 0.
    int64_t PeriodOf(const VideoFrame *frame) const;

    // 30 pictures per second until a start reads the level's rate.
    int32_t m_frameDuration = 3000; // node thread only
    int32_t m_timeScale = 90000;    // node thread only
    uint64_t m_sentCount = 0;       // node thread only
    std::atomic<bool> m_disabled{false};
    VideoFrame *m_held = nullptr; // node thread only; owned
};
