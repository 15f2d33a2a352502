/*
 * Serializes a list of form parts into one multipart/form-data body. It installs that body on an
 * HttpRequest together with matching Content-Type and Content-Length headers.
 */
#include "crashreporter/HttpMultiPart.h"

#include "crashreporter/HttpHandler.h"

const char HttpMultiPart::kBoundary[] = "--MULTI-PARTS-FORM-DATA-BOUNDARY";

HttpPart::HttpPart(const QString &name, const QString &value)
    : disposition(QStringLiteral("Content-Disposition: form-data; name=\"%1\"").arg(name)),
      data(value.toLocal8Bit())
{
}

void HttpMultiPart::WriteToRequest(HttpRequest &request) const
{
    static const QByteArray crlf = QByteArrayLiteral("\r\n");
    QByteArray body;
    for (const HttpPart &part : parts) {
        // Each part is a delimiter line, its Content-Disposition line, an optional extra header
        // line, an empty line, the data and a CRLF. Because kBoundary itself begins with "--",
        // delimiter lines start with four dashes.
        body += "--";
        body += kBoundary;
        body += crlf;
        body += part.disposition.toLatin1();
        body += crlf;
        if (!part.contentType.isEmpty()) {
            body += part.contentType.toLatin1();
            body += crlf;
        }
        body += crlf;
        body += part.data;
        body += crlf;
    }
    body += "--";
    body += kBoundary;
    body += "--";
    body += crlf;

    request.body = body;
    request.request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArray("multipart/form-data; boundary=") + kBoundary);
    request.request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
}
