#pragma once
// ConstantFrameRate: turns the irregular programme pictures into exactly one
// picture per period of the broadcast frame rate, stamped with the exact
// time of a period from 0 on. A picture is held until the next one shows
// how many periods it covers: empty periods are filled with shared copies of
// it (at most ten pictures per input picture, so a short stall is caught up
// step by step), and of several pictures in one period the newest wins.
// A lag the catch-up cannot mend (more than a second of periods, or one
// that did not shrink since the last picture) is not carried: the stamps
// jump to the held picture's own period, leaving a gap that players and
// the recording fill by holding the picture before it. So the pictures
// never drift behind the times they were taken, nor behind their sound.
// After a memory alert the node passes pictures through with their own
// stamps until the next start.
//
// Pins: in 0 -> out 0 for pictures; every other packet (ticks, start and
// stop) leaves at once on the pin number it came in on. The stop flushes the
// held picture ahead of the stop packet, within the same ten pictures: it
// always lands on its own period, with copies on up to nine empty periods
// just before it, so the pictures end where the last one was taken.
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
    // Restamps the picture to the next period, sends it on out 0 and moves
    // the next period on by one.
    void SendFrame(VideoFrame *frame);
    // Sends the held picture for the periods up to the new one's and holds
    // the new one. Allocates nothing but packet headers (shared pixels).
    void ExtractFrames(VideoFrame *frame);
    // Sends the held picture n times (n - 1 shared copies, then itself) and
    // holds nothing; a copy refused its pixels ends it with the picture.
    void SendHeld(int64_t n);
    // The period a picture's time falls in, from 0.
    int64_t PeriodOf(const VideoFrame *frame) const;
    // After a release: carries the held picture's lag while the catch-up
    // shrinks it, or else moves the next period to the picture's own.
    void KeepToTheClock();

    // 30 pictures per second until a start reads the level's rate.
    int32_t m_frameDuration = 3000; // node thread only
    int32_t m_timeScale = 90000;    // node thread only
    // The period the next picture sent is stamped with. It runs ahead of a
    // pure count of pictures sent by the gaps a lag jump left.
    int64_t m_nextPeriod = 0; // node thread only
    int64_t m_lastSent = -1;  // node thread only; the period last stamped
    // The held picture's lag after the last release (0: none).
    int64_t m_lastLag = 0; // node thread only
    std::atomic<bool> m_disabled{false};
    VideoFrame *m_held = nullptr; // node thread only; owned
};
