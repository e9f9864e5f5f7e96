#pragma once

#include <QChar>
#include <QStringView>

// Whether text would take more than cap bytes as UTF-8, the measure of the HTTP pass's body cap.
// Counted in place: the texts checked here are the large ones.
inline bool ExceedsUtf8Bytes(QStringView text, qint64 cap)
{
    const qsizetype n = text.size();
    if (n > cap)
        return true;
    if (static_cast<qint64>(n) * 3 <= cap)
        return false;
    qint64 bytes = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
        if (bytes > cap)
            return true;
    }
    return false;
}
