#pragma once
// The picture stamps of a show's stream or recording against what the
// program logged. The constant frame rate stamps one picture per period;
// where it cannot (a lag it jumps over, the periods before the stop's last
// picture that its copies do not reach) it leaves a gap in the stamps and
// logs its size. A gap the program did not log is a picture lost on the way.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The gaps one show's constant frame rate logged, in missing periods, in
// the order they fall in the stamps.
struct StampGaps {
    // Each a lag the stamps jumped over; the stamps step from the last
    // period served to the picture's own, that many periods on.
    std::vector<long long> jumps;
    // The stop's last picture: the periods empty before it and how many of
    // them its copies fill (-1: none logged). The rest stay a gap.
    long long stopEmpty = -1, stopFilled = -1;

    // The gap sequences the stamps may show. A stop that comes before any
    // picture after the last jump fills part of that jump's own gap, so the
    // two lines may also be one gap.
    std::vector<std::vector<long long>> Readings() const
    {
        const long long stopGap = stopEmpty > stopFilled ? stopEmpty - stopFilled : 0;
        std::vector<long long> apart = jumps;
        if (stopGap > 0)
            apart.push_back(stopGap);
        std::vector<std::vector<long long>> readings{apart};
        if (!jumps.empty() && stopEmpty >= 0 && jumps.back() == stopEmpty) {
            std::vector<long long> merged(jumps.begin(), jumps.end() - 1);
            if (stopGap > 0)
                merged.push_back(stopGap);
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
    static const QRegularExpression jump(
        QStringLiteral("^ConstantFrameRate:: (\\d+) periods behind the picture's time, the stamps jump to it$"));
    static const QRegularExpression stop(
        QStringLiteral("^ConstantFrameRate:: the stop fills (\\d+) of (\\d+) periods up to the last picture$"));
    StampGaps g;
    for (const QString &m : messages) {
        if (const auto j = jump.match(m); j.hasMatch())
            g.jumps.push_back(j.captured(1).toLongLong());
        else if (const auto s = stop.match(m); s.hasMatch()) {
            g.stopFilled = s.captured(1).toLongLong();
            g.stopEmpty = s.captured(2).toLongLong();
        }
    }
    return g;
}

// Checks a file's picture times (seconds, in the file's order, which is
// the decoding order: no B pictures) against periods of fps: they never go
// back, each step is one period, and every longer step is a gap the show
// logged, in the order logged. The file times are whole milliseconds.
// wholeShow false: a stream that began after the show did (a reconnected
// one), whose gaps are the last ones logged.
inline void ExpectStampsAsLogged(const std::vector<double> &times, double fps, const StampGaps &logged,
                                 bool wholeShow)
{
    ASSERT_GT(fps, 0);
    std::vector<long long> gaps;
    std::vector<double> at;
    for (size_t i = 1; i < times.size(); ++i) {
        const double step = times[i] - times[i - 1];
        if (step <= 0) {
            ADD_FAILURE() << "picture " << i << " at " << times[i] << " s after " << times[i - 1] << " s";
            continue;
        }
        const long long periods = std::llround(step * fps);
        if (std::fabs(step - double(periods) / fps) > 0.0025)
            ADD_FAILURE() << "a step of " << step << " s after " << times[i - 1] << " s is no whole number of periods";
        if (periods > 1) {
            gaps.push_back(periods - 1);
            at.push_back(times[i - 1]);
        }
    }
    std::string seen, told;
    for (size_t k = 0; k < gaps.size(); ++k)
        seen += ' ' + std::to_string(gaps[k]) + " after " + std::to_string(at[k]) + " s;";
    bool matches = false;
    for (const std::vector<long long> &reading : logged.Readings()) {
        told += " [";
        for (long long g : reading)
            told += ' ' + std::to_string(g);
        told += " ]";
        if (wholeShow)
            matches = matches || reading == gaps;
        else
            matches = matches || (gaps.size() <= reading.size() &&
                                  std::equal(gaps.begin(), gaps.end(), reading.end() - long(gaps.size())));
    }
    if (!gaps.empty())
        std::printf("stamps| periods missing:%s\n", seen.c_str());
    EXPECT_TRUE(matches) << "periods missing in the stamps:" << (seen.empty() ? " none" : seen)
                         << " where the program logged:" << told;
}
