/*
 * Takes the wrapping off one document of a map body and finds the text where its root array
 * begins. RootArray strips the prefix and byte order mark, then either points into the part itself
 * or decodes the text member "d" into the caller's storage and strips that in the same way. The
 * root view owns no text, so the part or the storage behind it must stay alive and unchanged while
 * it is used.
 */
#include "MapResponseFraming.h"

#include "JsonScanner.h"

namespace MapResponseFraming {

namespace {

QByteArrayView TrimmedView(QByteArrayView v)
{
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!v.isEmpty() && space(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && space(v.back()))
        v.chop(1);
    return v;
}

// The text from the first non-space character; empty when that is not "[".
QByteArrayView FromArrayStart(QByteArrayView text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    JsonScanner::SkipSpace(p, end);
    if (p >= end || *p != '[')
        return {};
    return QByteArrayView(p, end - p);
}

} // namespace

QByteArrayView WithoutPrefix(QByteArrayView v)
{
    v = TrimmedView(v);
    if (v.startsWith(Prefix))
        v = v.sliced(Prefix.size());
    return v;
}

QByteArrayView WithoutByteOrderMark(QByteArrayView v)
{
    return v.startsWith("\xEF\xBB\xBF") ? v.sliced(3) : v;
}

bool RootArray(QByteArrayView part, JsonScanner& scanner, QByteArray& storage, QByteArrayView& root)
{
    const QByteArrayView text = WithoutByteOrderMark(WithoutPrefix(part));
    const char* p = text.data();
    const char* end = p + text.size();
    JsonScanner::SkipSpace(p, end);
    if (p >= end)
        return false;
    if (*p == '[') {
        root = QByteArrayView(p, end - p);
        return true;
    }
    if (*p != '{')
        return false;
    JsonSpan d;
    if (!scanner.FindLastMember(p, end, "d", d) || !d.IsString())
        return false; // Missing 'd' field
    if (!JsonScanner::DecodeString(d, storage))
        return false;
    // Removes each prefix followed by a newline, wherever it stands in the payload; a leading
    // prefix without that newline is left to WithoutPrefix below.
    storage.replace(QByteArrayView(")]}'\n"), QByteArrayView());
    root = FromArrayStart(WithoutByteOrderMark(WithoutPrefix(storage)));
    return !root.isEmpty();
}

} // namespace MapResponseFraming
