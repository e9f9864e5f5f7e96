#pragma once

#include <QByteArray>
#include <QByteArrayView>

class JsonScanner;

// How the map page frames its result documents. A body holds one or more documents separated by
// the /*""*/ marker; each is either an object whose member "d" carries the payload as JSON text,
// or a bare array, with or without the )]}' prefix line and a byte order mark.
namespace MapResponseFraming {

inline constexpr QByteArrayView DocumentSeparator("/*\"\"*/");
inline constexpr QByteArrayView Prefix(")]}'");

// Without surrounding space and the leading )]}' (the JSON reader skips the line end after it).
QByteArrayView WithoutPrefix(QByteArrayView v);
QByteArrayView WithoutByteOrderMark(QByteArrayView v);

// Calls onPart(QByteArrayView) for each document of the body in order, empty ones included.
template <typename OnPart> void ForEachPart(QByteArrayView body, OnPart&& onPart)
{
    qsizetype from = 0;
    while (from <= body.size()) {
        qsizetype at = body.indexOf(DocumentSeparator, from);
        if (at < 0)
            at = body.size();
        onPart(body.sliced(from, at - from));
        from = at + DocumentSeparator.size();
    }
}

// The text of the root array of one document, from its "[" to the end of the document: the part
// itself when bare, else the payload of "d", decoded into storage. False when the part is neither
// (an envelope that does not check, has no text "d", or whose payload is no array).
bool RootArray(QByteArrayView part, JsonScanner& scanner, QByteArray& storage, QByteArrayView& root);

} // namespace MapResponseFraming
