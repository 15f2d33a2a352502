#pragma once
// Byte helpers of the RTMP codec tests: fixtures are written by hand as hex
// text (from the published RTMP and AMF0 layouts), never by our writer.

#include "RTMP/RtmpIoStream.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// "02 00 03 'abc'" style: hex pairs, with quoted runs taken as ASCII.
inline Bytes Hex(const std::string &text)
{
    Bytes out;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\'') {
            const size_t end = text.find('\'', i + 1);
            for (size_t j = i + 1; j < end; ++j)
                out.push_back(static_cast<unsigned char>(text[j]));
            i = end + 1;
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
            i += 2;
        } else {
            ++i;
        }
    }
    return out;
}

inline Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A stream of the given capacity holding bytes as received.
inline void Fill(RtmpIoStream &s, const Bytes &bytes, int capacity = 0)
{
    s.Initialize(capacity > 0 ? capacity : static_cast<int>(bytes.size()) + 16);
    if (!bytes.empty())
        std::memcpy(s.Buffer(), bytes.data(), bytes.size());
    s.SetUsed(static_cast<int>(bytes.size()));
    s.SetPos(0);
}

// What a writer put into s so far.
inline Bytes Written(RtmpIoStream &s)
{
    return Bytes(s.Buffer(), s.Buffer() + s.Pos());
}

// n bytes counting 0, 1, 2 ... so misplaced bytes show.
inline Bytes Counting(int n, int from = 0)
{
    Bytes b(n);
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>((from + i) % 251);
    return b;
}

// body split into chunks of chunkSize with separator bytes between them.
inline Bytes Chunked(const Bytes &body, int chunkSize, const Bytes &separator)
{
    Bytes out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (i > 0 && i % chunkSize == 0)
            out.insert(out.end(), separator.begin(), separator.end());
        out.push_back(body[i]);
    }
    return out;
}
