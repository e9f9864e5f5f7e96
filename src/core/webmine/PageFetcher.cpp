/*
 * Fetches a web address through the shared HTTP client and turns the answer into text. Fetch
 * refuses other addresses, sorts the outcome into cancelled, failed or read, and passes a 2xx body
 * to DecodeBody, which picks the charset. GetHtml reduces that result to its text, and
 * GetHtmlAsync runs GetHtml on a Qt pool thread.
 */
#include "PageFetcher.h"

#include "common/Diag.h"
#include "webmine/HttpClient.h"
#include "webmine/UrlRules.h"

#include <cerrno>
#include <iconv.h>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Takes "utf-8" from a header such as text/html; charset="UTF-8". The loop starts at 1 to skip the
// media type, and a missing or empty value gives an empty name.
QByteArray charsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts.at(i).trimmed();
        if (p.size() > 8 && p.left(8).toLower() == "charset=") {
            QByteArray v = p.mid(8).trimmed();
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\''))
                v = v.mid(1, v.size() - 2);
            return v.trimmed().toLower();
        }
    }
    return {};
}

// Legacy charsets through iconv; a byte that does not decode becomes U+FFFD.
std::optional<QString> iconvDecode(const QByteArray& body, const QByteArray& charset)
{
    // Opening fails for a charset name iconv does not know; DecodeBody then falls back to UTF-8.
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray out;
    out.reserve(body.size() * 2 + 16);
    char buf[16384];
    char* in = const_cast<char*>(body.constData());
    size_t inLeft = static_cast<size_t>(body.size());
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<qsizetype>(sizeof buf - oLeft));
        if (rc == static_cast<size_t>(-1)) {
            // The output buffer is full, which is no decoding error: its bytes are already
            // appended, and the next pass goes on from the advanced input.
            if (errno == E2BIG)
                continue;
            // Marks the bad byte and steps over it; without the step iconv would stop at the same
            // place forever. The call with null arguments resets the shift state for the bytes
            // that follow.
            out.append("\xEF\xBF\xBD");
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return QString::fromUtf8(out);
}

QString decodeUtf16(const QByteArray& body, bool bigEndian, qsizetype skip)
{
    QStringDecoder dec(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
    return dec.decode(QByteArrayView(body).sliced(skip));
}

QString decodeUtf8(const QByteArray& body)
{
    if (body.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(QByteArrayView(body).sliced(3));
    return QString::fromUtf8(body);
}

} // namespace

QString PageFetcher::DecodeBody(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray cs = charsetOf(contentType);
    if (!cs.isEmpty()) {
        if (cs == "utf-8" || cs == "utf8")
            return decodeUtf8(body);
        // A byte-order mark outranks the byte order named in the header. Without a mark, plain
        // "utf-16" is read as little-endian.
        if (cs == "utf-16" || cs == "utf-16le" || cs == "utf-16be") {
            if (body.startsWith("\xFE\xFF"))
                return decodeUtf16(body, true, 2);
            if (body.startsWith("\xFF\xFE"))
                return decodeUtf16(body, false, 2);
            return decodeUtf16(body, cs == "utf-16be", 0);
        }
        if (auto text = iconvDecode(body, cs))
            return *text;
        // An unknown charset name: reading the page as UTF-8 loses less than dropping it.
        return decodeUtf8(body);
    }
    if (body.startsWith("\xFE\xFF"))
        return decodeUtf16(body, true, 2);
    if (body.startsWith("\xFF\xFE"))
        return decodeUtf16(body, false, 2);
    return decodeUtf8(body);
}

FetchedPage PageFetcher::Fetch(const QString& url, const QString& userAgent, int timeoutMilliseconds,
                               std::stop_token stop)
{
    FetchedPage page;
    if (!UrlRules::IsWebAddress(url)) {
        Diag::Line(QStringLiteral("GetHtml: not an http(s) address, not fetched: ") + url.left(200));
        page.failure = FetchFailure::AddressRefused;
        return page;
    }
    const HttpClient::Response r = HttpClient::Client().Get(url, userAgent, timeoutMilliseconds, stop);
    page.cancelled = r.cancelled;
    if (!r.ok) {
        // A cancelled fetch keeps failure at None, so failed() stays false for it. Any other
        // unsuccessful answer without a reason becomes Other, so that it cannot pass for a page
        // that was read.
        page.failure = r.cancelled ? FetchFailure::None : r.failure;
        if (!r.cancelled && page.failure == FetchFailure::None)
            page.failure = FetchFailure::Other;
        return page;
    }
    // Stored before the range check, because cause() passes the status on together with the
    // failure.
    page.httpStatus = r.status;
    if (r.status < 200 || r.status > 299) {
        page.failure = FetchFailure::HttpStatus;
        return page;
    }
    page.html = DecodeBody(r.body, r.contentType);
    return page;
}

QString PageFetcher::GetHtml(const QString& url, const QString& userAgent, int timeoutMilliseconds,
                             std::stop_token stop)
{
    return Fetch(url, userAgent, timeoutMilliseconds, stop).html;
}

QFuture<QString> PageFetcher::GetHtmlAsync(const QString& url, const QString& userAgent,
                                           int timeoutMilliseconds)
{
    // The arguments are captured by value, since the caller's strings may be gone when the task
    // runs. No stop token is passed, so this fetch ends by itself or by its time-out.
    return QtConcurrent::run(
        [url, userAgent, timeoutMilliseconds] { return GetHtml(url, userAgent, timeoutMilliseconds); });
}
