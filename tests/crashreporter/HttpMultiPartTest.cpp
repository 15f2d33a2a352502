/*
 * Checks that HttpMultiPart::WriteToRequest turns its parts into the exact multipart body and
 * headers of a POST request. Each part is written as the boundary line, its header lines, a blank
 * line, its data and CRLF. A closing boundary line ending in "--" finishes the body, even when
 * there are no parts.
 */
#include "crashreporter/HttpMultiPart.h"

#include "crashreporter/HttpHandler.h"

#include <gtest/gtest.h>

namespace {

// Builds a file part whose disposition and contentType hold whole header lines, written as stored.
HttpPart FilePart(const QString &fileName, const QByteArray &data)
{
    HttpPart part;
    part.disposition = QStringLiteral("Content-Disposition: form-data; name=\"tempFilename\"; filename=\"%1\"").arg(fileName);
    part.contentType = QStringLiteral("Content-Type: application/octet-stream");
    part.data = data;
    return part;
}

TEST(HttpMultiPartTest, BodyAndHeadersAreWrittenByteForByte)
{
    struct Case
    {
        const char *name;
        QList<HttpPart> parts;
        QByteArray body;
    };
    // Holds a NUL, CRLF, "--" and 0xff, to show data is copied byte for byte even where it looks
    // like a line end or a boundary.
    const QByteArray binary("\x00\r\n--\xff", 6);
    // An empty value still gets its own CRLF after the blank line. The "local 8-bit" case expects
    // the UTF-8 input bytes back, so it holds where the local 8-bit encoding is UTF-8.
    const Case cases[] = {
        {"no parts: only the closing line", {}, "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n"},
        {"one plain field",
         {HttpPart(QStringLiteral("pid"), QStringLiteral("10060"))},
         "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
         "Content-Disposition: form-data; name=\"pid\"\r\n"
         "\r\n"
         "10060\r\n"
         "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n"},
        {"empty value and a file part in order",
         {HttpPart(QStringLiteral("atl_token"), QString()), FilePart(QStringLiteral("crashreport.zip"), binary)},
         QByteArray("----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
                    "Content-Disposition: form-data; name=\"atl_token\"\r\n"
                    "\r\n"
                    "\r\n"
                    "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
                    "Content-Disposition: form-data; name=\"tempFilename\"; filename=\"crashreport.zip\"\r\n"
                    "Content-Type: application/octet-stream\r\n"
                    "\r\n")
             + binary
             + "\r\n----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n"},
        {"a value in the local 8-bit encoding, line ends kept",
         {HttpPart(QStringLiteral("description"), QString::fromUtf8("MAIL: \xc3\xa9.\r\nMESSAGE: a\nb"))},
         "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
         "Content-Disposition: form-data; name=\"description\"\r\n"
         "\r\n"
         "MAIL: \xc3\xa9.\r\nMESSAGE: a\nb\r\n"
         "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpMultiPart multi;
        multi.parts = c.parts;
        // Starts with an empty body, so the body checked is exactly what WriteToRequest writes;
        // the URL and method must survive it.
        HttpRequest request = HttpHandler::CreateRequestPost(QUrl(QStringLiteral("https://tracker.test/upload")), QByteArray());
        multi.WriteToRequest(request);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.method, HttpRequest::Post);
        EXPECT_EQ(request.request.url(), QUrl(QStringLiteral("https://tracker.test/upload")));
        EXPECT_EQ(request.request.header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                  "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY");
        // Content-Length must equal the size of the body written.
        EXPECT_EQ(request.request.header(QNetworkRequest::ContentLengthHeader).toLongLong(), c.body.size());
    }
}

} // namespace
