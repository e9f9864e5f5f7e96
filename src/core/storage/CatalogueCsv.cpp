#include "CatalogueCsv.h"

#include <zlib.h>

QByteArray CatalogueCsv::Gunzip(const QByteArray& gz, QString* error, qsizetype maxBytes)
{
    z_stream zs{};
    // 16 + MAX_WBITS: expect a gzip header and trailer, not a bare zlib stream.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        *error = QStringLiteral("inflate could not start");
        return {};
    }
    QByteArray out;
    out.reserve(gz.size() * 3);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.constData()));
    zs.avail_in = static_cast<uInt>(gz.size());
    char buf[64 * 1024];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            *error = QStringLiteral("not valid gzip data (%1)").arg(QString::fromLatin1(zs.msg ? zs.msg : "truncated"));
            inflateEnd(&zs);
            return {};
        }
        out.append(buf, static_cast<qsizetype>(sizeof buf - zs.avail_out));
        if (out.size() > maxBytes) {
            *error = QStringLiteral("gzip data inflates beyond %1 bytes").arg(maxBytes);
            inflateEnd(&zs);
            return {};
        }
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            *error = QStringLiteral("gzip data ends early");
            inflateEnd(&zs);
            return {};
        }
    }
    inflateEnd(&zs);
    return out;
}

QList<QStringList> CatalogueCsv::Parse(const QByteArray& utf8, const QStringList& header, QString* error)
{
    QList<QStringList> records;
    QStringList record;
    QByteArray field;
    int line = 1;
    int recordLine = 1;
    bool quoted = false;      // inside a quoted field
    bool wasQuoted = false;   // the current field was quoted and is closed
    bool fieldStarted = false;
    const qsizetype n = utf8.size();
    const char* p = utf8.constData();

    auto endField = [&]() {
        record.append(QString::fromUtf8(field));
        field.clear();
        wasQuoted = false;
        fieldStarted = false;
    };
    auto endRecord = [&]() -> bool {
        endField();
        if (record.size() != header.size()) {
            *error = QStringLiteral("line %1: %2 fields, expected %3").arg(recordLine).arg(record.size()).arg(header.size());
            return false;
        }
        records.append(record);
        record.clear();
        return true;
    };

    qsizetype i = 0;
    if (n >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
        static_cast<unsigned char>(p[2]) == 0xBF)
        i = 3;
    for (; i < n; ++i) {
        const char c = p[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < n && p[i + 1] == '"') {
                    field.append('"');
                    ++i;
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
            } else {
                if (c == '\n')
                    ++line;
                field.append(c);
            }
            continue;
        }
        if (c == ',') {
            endField();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < n && p[i + 1] == '\n')
                ++i;
            if (!(record.isEmpty() && field.isEmpty() && !fieldStarted)) {
                if (!endRecord()) {
                    records.clear();
                    return records;
                }
            }
            ++line;
            recordLine = line;
        } else if (c == '"' && field.isEmpty() && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (wasQuoted) {
            *error = QStringLiteral("line %1: text after a closing quote").arg(line);
            return {};
        } else {
            field.append(c);
            fieldStarted = true;
        }
    }
    if (quoted) {
        *error = QStringLiteral("line %1: quoted field not closed").arg(recordLine);
        return {};
    }
    if (!record.isEmpty() || !field.isEmpty() || fieldStarted) {
        if (!endRecord()) {
            records.clear();
            return records;
        }
    }
    if (records.isEmpty() || records.first() != header) {
        *error = QStringLiteral("header is not %1").arg(header.join(QLatin1Char(',')));
        return {};
    }
    records.removeFirst();
    return records;
}
