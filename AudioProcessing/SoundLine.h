#pragma once
// SoundLine: the rules that lay the blocks of one sound stream on its line,
// counted in sample frames of the stream's rate whatever its channel count.
//
// A stream's blocks follow each other sample for sample, and each also has a
// stamp: where a clock puts it. Two places lay them. The capture stamps a
// block where the previous one ended when it continues it on the device's
// clock, and moves that line toward the device's time model only gently (a
// dead band, then a slew), or starts it again on the model when the two are
// far apart. The mixer puts a block where its channel's previous one ended
// when its stamp lies within the snap distance of that end, and follows
// stamps that drift away from the line by one sample frame a block. The
// distances are read here alone, so that the two agree: the line the capture
// hands on lies well within what the mixer lays end to end.
//
// Leaf code: no state beyond the rate, no locks, allocates nothing.

#include <cstdint>

class SoundLine
{
public:
    // A block continues the capture's line when its first sample lies this
    // close, on the device's clock, to where the line's last block ended.
    static constexpr double kContinuityMs = 1.0;
    // The capture's line moves toward the time model only while the two are
    // further apart than this...
    static constexpr double kDeadbandMs = 20.0;
    // ...by at most this share of each block's duration (200 ppm: more than
    // a sound card's clock drifts, and under a sample of a 440 Hz tone per
    // 100 ms)...
    static constexpr double kSlewRate = 0.0002;
    // ...and starts again on the model when they are further apart than this.
    static constexpr double kReanchorMs = 500.0;
    // The mixer lays a block end to end with its channel's previous one when
    // its stamp lies closer than this to that one's end; further away it
    // goes at its stamp, leaving a hole or adding on top.
    static constexpr double kSnapMs = 12.5;
    // Blocks laid end to end whose stamps are more than this away from the
    // line have the line follow them by one sample frame a block.
    static constexpr double kFollowAfterMs = 6.0;

    // A rate of 0 or less counts milliseconds as sample frames.
    explicit SoundLine(int sampleRate) : m_rate(sampleRate > 0 ? sampleRate : 1000) {}

    int Rate() const { return m_rate; }
    // Sample frames in ms, and back, exactly (fractions kept).
    double Frames(double ms) const { return ms * m_rate / 1000.0; }
    double Ms(double frames) const { return frames * 1000.0 / m_rate; }
    // Whole sample frames in ms, toward zero.
    int64_t WholeFrames(double ms) const { return int64_t(Frames(ms)); }

    // ---- the capture's line

    // Whether a block that starts gapFrames (on the device's clock) after
    // where the line's last block ended continues the line.
    bool Continues(double gapFrames) const;
    // A continuing block's move from the line's end toward the stamp the
    // time model gives it, errorFrames later than the line's end (negative:
    // earlier): 0 within the dead band, beyond it at most the slew share of
    // the block's durationFrames. reanchor is set, and 0 returned, when the
    // model is so far away that the line starts again on it.
    double TowardModel(double errorFrames, double durationFrames, bool &reanchor) const;

    // ---- the mixer's line

    // How the mixer joins a block to its channel's line.
    enum Join {
        AtStamp,       // at its own stamp
        EndToEnd,      // where the previous block ended
        LeaveOutFirst, // end to end, its first sample frame left out: the stamps run earlier than the line
        SayFirstTwice, // end to end, its first sample frame said twice: the stamps run later than the line
    };
    // awayFrames from where the channel's previous block ended to the
    // block's stamp (negative: the stamp lies before that end); a block of a
    // single sample frame is never left out.
    Join JoinOf(int64_t awayFrames, int64_t blockFrames) const;
    int64_t SnapFrames() const { return WholeFrames(kSnapMs); }
    int64_t FollowAfterFrames() const { return WholeFrames(kFollowAfterMs); }

private:
    int m_rate;
};
