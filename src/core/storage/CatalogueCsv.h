#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The delivered catalogue rows: gzip-compressed, UTF-8, comma-separated with RFC 4180 quoting.
class CatalogueCsv
{
public:
    // Inflates a gzip member. Empty result and *error set when the data is not valid gzip or would
    // inflate beyond maxBytes.
    static QByteArray Gunzip(const QByteArray& gz, QString* error, qsizetype maxBytes = 64 * 1024 * 1024);

    // Splits the text into records of fields. Each record must have `columns` fields; the first
    // record is the header and must name `header` exactly. Returns the data records only; on a
    // malformed file an empty list and *error set, naming the line.
    static QList<QStringList> Parse(const QByteArray& utf8, const QStringList& header, QString* error);
};
