#pragma once
// multipart/form-data bodies as the tracker's forms expect them: a fixed
// boundary, each part's header lines as given, no preamble or epilogue.

#include <QByteArray>
#include <QList>
#include <QString>

struct HttpRequest;

struct HttpPart
{
    HttpPart() = default;
    // A plain form field; the value goes in the local 8-bit encoding.
    HttpPart(const QString &name, const QString &value);

    QString disposition;  // the whole Content-Disposition line, no line end
    QString contentType;  // one more header line, or empty
    QByteArray data;
};

struct HttpMultiPart
{
    static const char kBoundary[];

    // Writes the body of parts into the request and sets its Content-Type
    // and Content-Length; method and address stay.
    void WriteToRequest(HttpRequest &request) const;

    QList<HttpPart> parts;
};
