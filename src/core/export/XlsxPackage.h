#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The zip container of an .xlsx workbook, read from memory. Parts are looked up case-blind and
// inflated through a cap that counts the bytes actually produced, so a zip bomb stops at the cap
// whatever sizes the archive claims.
class XlsxPackage
{
public:
    static constexpr int MaxEntries = 100000;

    explicit XlsxPackage(QByteArray data);
    ~XlsxPackage();
    XlsxPackage(const XlsxPackage&) = delete;
    XlsxPackage& operator=(const XlsxPackage&) = delete;

    bool Open(QString* error);
    bool Has(const QString& partName) const;

    // Streaming access to one part at a time.
    bool OpenPart(const QString& partName, qint64 cap, QString* error);
    // Bytes read (0 at the end) or -1 with the reason in LastError().
    int Read(char* buffer, int size);
    // Verifies the checksum; false when the part was damaged.
    bool ClosePart(QString* error);
    const QString& LastError() const { return m_error; }

    // A whole small part.
    bool ReadPart(const QString& partName, qint64 cap, QByteArray* out, QString* error);

    // Normalised form of a part name: no leading slash, forward slashes, lower case.
    static QString Key(const QString& partName);

private:
    struct Position
    {
        quint64 directoryOffset = 0;
        quint64 fileNumber = 0;
    };

    QByteArray m_data;
    void* m_zip = nullptr;
    bool m_partOpen = false;
    qint64 m_cap = 0;
    qint64 m_produced = 0;
    QString m_partName;
    QString m_error;
    QHash<QString, Position> m_entries;
};
