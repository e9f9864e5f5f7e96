#pragma once

#include "export/SheetRow.h"

#include <QByteArray>
#include <QString>

// What the .xls reader process (trevasko-xls-reader) writes on its standard output, and the parent's
// check of it. The stream is the magic "TXR1", then frames: a kind byte, the payload's length
// (u32, little-endian) and the payload. Rows come first, then one End or one Failure frame. The
// child runs FreeXL on outside files, so the parent trusts no field of it: every length is bounded
// before a byte of it is kept, and rows must hold to the same caps as an .xlsx sheet.
namespace XlsFrames {

inline constexpr char Magic[] = "TXR1";
inline constexpr qsizetype MagicSize = 4;

enum class Kind : quint8
{
    Row = 'R',     // u32 row index, u32 cell count, per cell: u32 column, u32 byte count, UTF-8 text
    End = 'E',     // u32 number of rows sent
    Failure = 'X', // u32 code, i64 a, i64 b, UTF-8 detail
};

// Why the child refused the file; the parent words each in the user's language.
enum class Code : quint32
{
    OpenFailed = 1,    // detail: the system's text
    FileTooLarge = 2,  // a: the cap in bytes
    IsXlsx = 3,        // an .xlsx package under an .xls name
    Damaged = 4,       // detail: what the check of the compound document found
    RangeTooLarge = 5, // a: declared cells, b: the budget for the file's size
    FreeXl = 6,        // a: FreeXL's error code
    CellTooLong = 7,   // a: the limit
    OutOfMemory = 8,   // the child's memory limit was reached
    Usage = 9,         // detail: how the child was called wrongly
};

inline constexpr qsizetype MaxDetailBytes = 4096;
inline constexpr qsizetype FailureHeaderBytes = 4 + 8 + 8;
// A cell's UTF-8 text: at most three bytes for each UTF-16 unit.
inline constexpr qsizetype MaxCellBytes = 3 * qsizetype(32767);
qsizetype MaxRowPayload();

QByteArray EncodeRow(const SheetRow& row);
QByteArray EncodeEnd(quint32 rows);
QByteArray EncodeFailure(Code code, qint64 a, qint64 b, const QString& detail);

struct Failure
{
    Code code = Code::Usage;
    qint64 a = 0;
    qint64 b = 0;
    QString detail;
};

// Takes the stream in pieces as they arrive and hands out one event at a time.
class Decoder
{
public:
    enum class Event
    {
        NeedMore, // nothing complete yet
        Row,      // Row() holds it
        End,      // the child read the whole sheet
        Failure,  // Failure() says why the child refused the file
        Bad,      // the stream breaks a rule; Reason() says which, in the user's language
    };

    void Feed(const char* data, qsizetype size);
    void Feed(const QByteArray& bytes) { Feed(bytes.constData(), bytes.size()); }
    Event Next();
    // After the child's output ended (every event taken): false, with Reason(), when the answer
    // was cut off or bytes are left over.
    bool Finish();

    const SheetRow& Row() const { return m_row; }
    const XlsFrames::Failure& Failure() const { return m_failure; }
    const QString& Reason() const { return m_reason; }
    bool Done() const { return m_done; } // End or Failure seen
    int Rows() const { return m_rows; }

private:
    Event bad(const QString& reason);
    Event parseRow(const char* p, qsizetype size);
    Event parseFailure(const char* p, qsizetype size);

    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_sawMagic = false;
    bool m_done = false;
    bool m_broken = false;
    int m_rows = 0;
    int m_lastIndex = -1;
    SheetRow m_row;
    XlsFrames::Failure m_failure;
    QString m_reason;
};

} // namespace XlsFrames
