#pragma once
// The picture stamps of a show's stream or recording against what the
// program logged. The constant frame rate stamps one picture per period;
// where it cannot (a lag it jumps over, the periods before the stop's last
// picture that its copies do not reach) it leaves a gap in the stamps and
// logs its size and where it stands. A gap the program did not log is a
// picture lost on the way.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The gaps one show's constant frame rate logged, in the order they fall in
// the stamps.
struct StampGaps {
    // A lag the stamps jumped over: they step from the last period served
    // to the picture's own, period to, leaving periods empty before it.
    struct Jump {
        long long periods = 0, to = 0;
    };
    std::vector<Jump> jumps;
    // The stop's last picture: the periods empty before it and how many of
    // them its copies fill (-1: none logged). The rest stay a gap, just
    // before the copies and the picture.
    long long stopEmpty = -1, stopFilled = -1;

    // A gap as the stamps show it: its size in periods, and where it
    // stands: before the picture of period at (counted from the show's
    // first picture), or (fromEnd) before the file's last at pictures.
    struct Gap {
        long long periods = 0, at = 0;
        bool fromEnd = false;
    };
    // The gap sequences the stamps may show. A stop that comes before any
    // picture after the last jump fills part of that jump's own gap, so the
    // two lines may also be one gap, before the stop's pictures.
    std::vector<std::vector<Gap>> Readings() const
    {
        std::vector<Gap> apart;
        for (const Jump &j : jumps)
            apart.push_back({j.periods, j.to, false});
        const long long stopGap = stopEmpty > stopFilled ? stopEmpty - stopFilled : 0;
        const Gap stop{stopGap, stopFilled + 1, true};
        std::vector<std::vector<Gap>> readings{apart};
        if (stopGap > 0)
            readings.front().push_back(stop);
        if (!jumps.empty() && stopEmpty >= 0 && jumps.back().periods == stopEmpty) {
            std::vector<Gap> merged(apart.begin(), apart.end() - 1);
            if (stopGap > 0)
                merged.push_back(stop);
            readings.push_back(merged);
        }
        return readings;
    }
};

// The program's log messages (without level and time) of its last show:
// from the last start of the constant frame rate on.
inline QStringList LastShow(const QStringList &messages)
{
    const qsizetype start = messages.lastIndexOf(QStringLiteral("ConstantFrameRate::onStartBroadcast"));
    return start < 0 ? QStringList() : messages.mid(start);
}

// The gaps a show's log tells of (messages of that one show).
inline StampGaps StampGapsOf(const QStringList &messages)
{
    static const QRegularExpression jump(QStringLiteral(
        "^ConstantFrameRate:: (\\d+) periods behind the picture's time \\(period (\\d+)\\), the stamps jump to it$"));
    static const QRegularExpression stop(
        QStringLiteral("^ConstantFrameRate:: the stop fills (\\d+) of (\\d+) periods up to the last picture$"));
    StampGaps g;
    for (const QString &m : messages) {
        if (const auto j = jump.match(m); j.hasMatch())
            g.jumps.push_back({j.captured(1).toLongLong(), j.captured(2).toLongLong()});
        else if (const auto s = stop.match(m); s.hasMatch()) {
            g.stopFilled = s.captured(1).toLongLong();
            g.stopEmpty = s.captured(2).toLongLong();
        }
    }
    return g;
}

// What is wrong with a file's picture times (seconds, in the file's order,
// which is the decoding order: no B pictures) against periods of fps, one
// line each; empty when nothing is. They never go back, each step is one
// period, and every longer step is a gap the show logged, in the order
// logged and where logged. The file times are whole milliseconds.
// wholeShow: the file's first picture is the show's first, so a jump's
// period counts from it. false: a stream that began after the show did (a
// reconnected one), whose gaps are the last ones logged and whose jumps
// stand where logged against each other.
inline std::string StampsAgainstLog(const std::vector<double> &times, double fps, const StampGaps &logged,
                                    bool wholeShow)
{
    if (fps <= 0)
        return "no frame rate\n";
    std::string wrong;
    std::vector<StampGaps::Gap> seen; // at: the period after the gap; toEnd below
    std::vector<long long> toEnd;     // the pictures from the one after the gap to the end
    for (size_t i = 1; i < times.size(); ++i) {
        const double step = times[i] - times[i - 1];
        if (step <= 0) {
            wrong += "picture " + std::to_string(i) + " at " + std::to_string(times[i]) + " s after " +
                     std::to_string(times[i - 1]) + " s\n";
            continue;
        }
        const long long periods = std::llround(step * fps);
        if (std::fabs(step - double(periods) / fps) > 0.0025)
            wrong += "a step of " + std::to_string(step) + " s after " + std::to_string(times[i - 1]) +
                     " s is no whole number of periods\n";
        if (periods > 1) {
            seen.push_back({periods - 1, std::llround((times[i] - times.front()) * fps), false});
            toEnd.push_back((long long)(times.size() - i));
        }
    }
    // A seen gap against a logged one; offset: what a jump's period is
    // ahead of the file's count.
    auto fits = [&](size_t k, const StampGaps::Gap &told, long long offset) {
        return seen[k].periods == told.periods &&
               (told.fromEnd ? toEnd[k] == told.at : seen[k].at + offset == told.at);
    };
    std::string seenText, toldText;
    for (size_t k = 0; k < seen.size(); ++k)
        seenText += ' ' + std::to_string(seen[k].periods) + " before period " + std::to_string(seen[k].at) + " (" +
                    std::to_string(toEnd[k]) + " from the end);";
    bool matches = false;
    for (const std::vector<StampGaps::Gap> &reading : logged.Readings()) {
        toldText += " [";
        for (const StampGaps::Gap &g : reading)
            toldText += ' ' + std::to_string(g.periods) + (g.fromEnd ? " before the last " : " before period ") +
                        std::to_string(g.at) + ';';
        toldText += " ]";
        if (wholeShow ? reading.size() != seen.size() : reading.size() < seen.size())
            continue;
        const size_t first = reading.size() - seen.size();
        // A stream that began late counts its periods from its own start:
        // its first jump tells how far that is.
        long long offset = 0;
        if (!wholeShow)
            for (size_t k = 0; k < seen.size(); ++k)
                if (!reading[first + k].fromEnd) {
                    offset = reading[first + k].at - seen[k].at;
                    break;
                }
        bool all = true;
        for (size_t k = 0; k < seen.size() && all; ++k)
            all = fits(k, reading[first + k], offset);
        matches = matches || all;
    }
    if (!matches)
        wrong += "periods missing in the stamps:" + (seenText.empty() ? std::string(" none") : seenText) +
                 " where the program logged:" + toldText + '\n';
    return wrong;
}

// Checks a file's picture times against the show's log (StampsAgainstLog).
inline void ExpectStampsAsLogged(const std::vector<double> &times, double fps, const StampGaps &logged,
                                 bool wholeShow)
{
    const std::string wrong = StampsAgainstLog(times, fps, logged, wholeShow);
    for (const StampGaps::Jump &j : logged.jumps)
        std::printf("stamps| a jump of %lld periods to period %lld\n", j.periods, j.to);
    EXPECT_EQ(wrong, "");
}
