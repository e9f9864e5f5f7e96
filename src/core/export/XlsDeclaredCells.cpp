/*
 * Counts the cells that the sheets of a legacy workbook declare, without building any sheet. Count
 * checks the signature, then Compound reads the container's sector tables and directory and pieces
 * together the workbook streams. countStream walks the records of each stream and adds up rows
 * times columns per sheet, and the largest stream gives the result. Compound::Open must succeed
 * before Streams is called, and Damaged tells something only after Streams has run.
 */
#include "XlsDeclaredCells.h"

#include <algorithm>
#include <cstring>
#include <QList>
#include <vector>

namespace {

constexpr quint32 EndOfChain = 0xFFFFFFFE;
// Sector numbers above this are markers, not positions, so each walk along a chain stops at them.
constexpr quint32 MaxRegularSector = 0xFFFFFFFA;

quint16 u16(const char* p)
{
    // Little-endian whatever the host, and free of alignment needs: bytes 34 12 give 0x1234. The
    // casts to quint8 keep bytes above 0x7F from being sign-extended.
    return static_cast<quint16>(static_cast<quint8>(p[0]) | (static_cast<quint8>(p[1]) << 8));
}

quint32 u32(const char* p)
{
    return static_cast<quint32>(u16(p)) | (static_cast<quint32>(u16(p + 2)) << 16);
}

// The sectors of a compound document and the streams it holds.
class Compound
{
public:
    explicit Compound(const QByteArray& data) : m_data(data) {}

    // Reads the header, then the FAT, then the directory and the mini FAT, in that order because
    // the last two are themselves chains through the FAT. `error` must not be null, as fail()
    // writes to it unchecked.
    bool Open(QString* error)
    {
        if (m_data.size() < 512)
            return fail(error, "header");
        const char* h = m_data.constData();
        const quint16 shift = u16(h + 0x1E);
        const quint16 miniShift = u16(h + 0x20);
        // Shifts of 9 and 12 mean sectors of 512 and 4096 bytes; a mini sector has 64.
        if ((shift != 9 && shift != 12) || miniShift != 6)
            return fail(error, "sector size");
        m_shift = shift;
        m_miniShift = miniShift;
        m_sectorSize = qsizetype(1) << shift;
        // Sectors after the header, a cut-off last one included: with 512-byte sectors, 2048 bytes
        // give 3 and 2049 give 4. Counted before the padding below.
        m_sectors = m_data.size() > m_sectorSize ? (m_data.size() - 1) / m_sectorSize : 0;
        // A cut-off last sector reads as if padded with zeros, as a reader using fread sees it.
        if (m_data.size() % m_sectorSize)
            m_data.append(QByteArray(m_sectorSize - m_data.size() % m_sectorSize, '\0'));
        // The append may have moved the bytes, so the old pointer can no longer be used.
        h = m_data.constData();
        m_miniCutoff = u32(h + 0x38);

        // FAT sector numbers: 109 in the header, the rest in the DIFAT chain.
        std::vector<quint32> fatSectors;
        for (int i = 0; i < 109; ++i) {
            const quint32 s = u32(h + 0x4C + 4 * i);
            if (s <= MaxRegularSector)
                fatSectors.push_back(s);
        }
        quint32 difat = u32(h + 0x44);
        const qsizetype perDifat = m_sectorSize / 4 - 1;
        // The guard ends a DIFAT chain that loops back on itself, as a sound one cannot have more
        // sectors than the file.
        for (qsizetype guard = 0; difat <= MaxRegularSector && guard <= m_sectors; ++guard) {
            const char* p = sector(difat);
            if (!p)
                return fail(error, "DIFAT");
            for (qsizetype i = 0; i < perDifat; ++i) {
                const quint32 s = u32(p + 4 * i);
                if (s <= MaxRegularSector)
                    fatSectors.push_back(s);
            }
            // The last word of a DIFAT sector is the number of the next one, which is why perDifat
            // leaves it out.
            difat = u32(p + 4 * perDifat);
        }
        if (static_cast<qsizetype>(fatSectors.size()) > m_sectors + 1)
            return fail(error, "FAT");
        for (quint32 s : fatSectors) {
            const char* p = sector(s);
            if (!p)
                return fail(error, "FAT");
            // Entries past the file's own sectors point nowhere.
            for (qsizetype i = 0; i < m_sectorSize / 4 && static_cast<qsizetype>(m_fat.size()) < m_sectors;
                 ++i)
                m_fat.push_back(u32(p + 4 * i));
        }

        // The header's directory start is followed to the end of its chain, as no size is passed
        // for it. The same goes for the mini FAT below.
        const QByteArray dir = chain(m_fat, u32(h + 0x30), -1, false);
        for (qsizetype off = 0; off + 128 <= dir.size(); off += 128) {
            const char* e = dir.constData() + off;
            Entry entry;
            // The length counts bytes including the closing null: "Workbook" has 18, and 18 / 2 -
            // 1 = 8 characters. The cap of 64 keeps the read inside the name field, and a length
            // of 0 gives an empty name.
            const int nameBytes = std::min<int>(u16(e + 0x40), 64);
            entry.name =
                QString::fromUtf16(reinterpret_cast<const char16_t*>(e), std::max(0, nameBytes / 2 - 1));
            entry.type = static_cast<quint8>(e[0x42]);
            entry.start = u32(e + 0x74);
            entry.size = u32(e + 0x78);
            // Type 5 is the root entry, whose chain holds the mini stream. The start value marks
            // "none found yet", so a later root entry does not replace the first.
            if (entry.type == 5 && m_rootStart == EndOfChain + 1) {
                m_rootStart = entry.start;
                m_rootSize = entry.size;
            }
            m_entries.append(entry);
        }
        if (m_entries.isEmpty())
            return fail(error, "directory");
        m_miniFat = toWords(chain(m_fat, u32(h + 0x3C), -1, false));
        return true;
    }

    // The contents of every stream with this name (any case); a damaged chain gives what it reaches.
    QList<QByteArray> Streams(const QString& name)
    {
        QList<QByteArray> out;
        for (const Entry& e : m_entries) {
            // Type 2 is a stream; storages and unused entries are passed over.
            if (e.type != 2 || e.name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            // Streams below the cutoff live in 64-byte pieces inside the mini stream, which must
            // therefore be assembled before the first of them is read. It is kept for later calls.
            if (e.size < m_miniCutoff) {
                if (m_miniStream.isNull() && m_rootStart <= MaxRegularSector)
                    m_miniStream = chain(m_fat, m_rootStart, m_rootSize, false);
                out.append(chain(m_miniFat, e.start, e.size, true));
            } else {
                out.append(chain(m_fat, e.start, e.size, false));
            }
            // A chain that ends before the stream's size sends FreeXL reading past what it holds.
            if (out.last().size() < qint64(e.size))
                m_damaged = true;
        }
        return out;
    }
    bool Damaged() const { return m_damaged; }

private:
    struct Entry
    {
        QString name;
        quint8 type = 0;
        quint32 start = 0;
        quint32 size = 0;
    };

    static bool fail(QString* error, const char* what)
    {
        *error = QStringLiteral("damaged compound document (%1)").arg(QLatin1String(what));
        return false;
    }

    static std::vector<quint32> toWords(const QByteArray& bytes)
    {
        std::vector<quint32> words;
        for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4)
            words.push_back(u32(bytes.constData() + i));
        return words;
    }

    const char* sector(quint32 s) const
    {
        // Sector 0 lies behind the header, hence the + 1: with a shift of 9 it starts at byte 512.
        // The 64-bit arithmetic holds even the largest sector number.
        const qint64 off = (qint64(s) + 1) << m_shift;
        if (s > MaxRegularSector || off + m_sectorSize > m_data.size())
            return nullptr;
        return m_data.constData() + off;
    }

    const char* miniSector(quint32 s) const
    {
        // No + 1 here, since the mini stream has no header of its own.
        const qint64 off = qint64(s) << m_miniShift;
        if (off + (qint64(1) << m_miniShift) > m_miniStream.size())
            return nullptr;
        return m_miniStream.constData() + off;
    }

    // Follows a chain; `limit` bytes at most (-1: the whole chain). Every sector is visited once.
    QByteArray chain(const std::vector<quint32>& table, quint32 start, qint64 limit, bool mini) const
    {
        QByteArray out;
        const qsizetype unit = mini ? (qsizetype(1) << m_miniShift) : m_sectorSize;
        std::vector<bool> seen(table.size(), false);
        quint32 s = start;
        while (s <= MaxRegularSector && (limit < 0 || out.size() < limit)) {
            const char* p = mini ? miniSector(s) : sector(s);
            // The size test has to come before seen[s], which would otherwise be read out of
            // range. Any of the three ends the walk with what was gathered so far, and the caller
            // sees the shortfall by comparing sizes.
            if (!p || s >= table.size() || seen[s])
                break;
            seen[s] = true;
            // The last piece is cut to the limit: a stream of 100 bytes in mini sectors takes 64
            // and then 36.
            const qsizetype take = limit < 0 ? unit : std::min<qint64>(unit, limit - out.size());
            out.append(p, take);
            s = table[s];
        }
        return out;
    }

    QByteArray m_data;
    int m_shift = 9;
    int m_miniShift = 6;
    qsizetype m_sectorSize = 512;
    qsizetype m_sectors = 0;
    quint32 m_miniCutoff = 4096;
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
    QList<Entry> m_entries;
    // Lies above MaxRegularSector, so without a root entry Streams does not try to follow it.
    quint32 m_rootStart = EndOfChain + 1;
    quint32 m_rootSize = 0;
    QByteArray m_miniStream;
    bool m_damaged = false;
};

bool isCellRecord(quint16 type)
{
    switch (type) {
    case 0x0001:
    case 0x0002:
    case 0x0003:
    case 0x0004:
    case 0x0005:
    case 0x0006: // BIFF2
    case 0x0201:
    case 0x0203:
    case 0x0204:
    case 0x0205:
    case 0x0206:
    case 0x0406: // BIFF3, 4
    case 0x027E:
    case 0x00BD:
    case 0x00BE:
    case 0x00FD:
    case 0x00D6: // RK, MULRK, MULBLANK, LABELSST, RSTRING
        return true;
    default:
        return false;
    }
}

// Declared cells of a BIFF stream: per sheet the larger of its DIMENSIONS record and the range its
// cell records reach, as the reader takes the one or the other.
bool countStream(const QByteArray& s, qint64* total, QString* error)
{
    // Only the first BOF record of the stream sets the version, and it decides the layout of the
    // DIMENSIONS records.
    int version = 8;
    bool sawBof = false;
    qint64 rows = 0;
    qint64 columns = 0;
    // Adds the sheet just ended and resets it, so closing twice in a row adds nothing the second
    // time.
    auto close = [&] {
        *total += rows * columns;
        rows = columns = 0;
    };
    const char* d = s.constData();
    for (qsizetype pos = 0; pos + 4 <= s.size();) {
        const quint16 type = u16(d + pos);
        const quint16 len = u16(d + pos + 2);
        const char* r = d + pos + 4;
        // A record that runs past the end stops the walk; what was counted before it still goes
        // into the total.
        if (pos + 4 + len > s.size())
            break;
        pos += 4 + len;
        if (type == 0x0809 || type == 0x0409 || type == 0x0209 || type == 0x0009) {
            close();
            if (!sawBof && type == 0x0809 && len >= 2)
                version = u16(r) == 0x0600 ? 8 : 5;
            sawBof = true;
        } else if (type == 0x000A) {
            close();
        } else if (type == 0x0200) {
            // The reader takes the fields at fixed places whatever the record's length says.
            const int needed = version == 8 ? 14 : 10;
            if (len < needed) {
                *error = QStringLiteral("a sheet's dimensions record is damaged");
                return false;
            }
            // Version 8 has 32-bit row numbers, which moves the later fields: the row end is at 4
            // and the column end at 10, against 2 and 6 before. Both ends are exclusive and so
            // serve directly as counts.
            rows = std::max<qint64>(rows, version == 8 ? u32(r + 4) : u16(r + 2));
            columns = std::max<qint64>(columns, version == 8 ? u16(r + 10) : u16(r + 6));
        } else if (isCellRecord(type) && len >= 4) {
            const qint64 row = u16(r);
            qint64 col = u16(r + 2);
            if (type == 0x00BD || type == 0x00BE) {
                const qint64 width = type == 0x00BD ? 6 : 2;
                // Records with several cells in a row: the highest of the first column, that
                // column plus the cells the length has room for, and the last column field. With
                // first column 3 and a length of 18 at width 6, the second is 3 + 14 / 6 = 5, so
                // at least 6 columns are counted.
                col = std::max<qint64>({col, col + (len - 4) / width, len >= 6 ? u16(r + len - 2) : 0});
            }
            // Cell positions count from 0, so row 9 means ten rows.
            rows = std::max(rows, row + 1);
            columns = std::max(columns, col + 1);
        }
    }
    // Counts a last sheet whose end record is absent.
    close();
    return true;
}

} // namespace

XlsDeclaredCells::Result XlsDeclaredCells::Count(const QByteArray& data)
{
    Result result;
    // Only the compound documents of Excel 5 to 2003: FreeXL's reader of the bare BIFF 2-4 streams
    // of older versions allocates from fields no check here can bound.
    if (!data.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        result.error = QStringLiteral("not an Excel 97-2003 workbook (no compound document header)");
        return result;
    }
    Compound doc(data);
    if (!doc.Open(&result.error))
        return result;
    // Excel 97 and later name the stream "Workbook", Excel 5 and 95 "Book"; a file may hold both.
    QList<QByteArray> streams = doc.Streams(QStringLiteral("Workbook"));
    streams += doc.Streams(QStringLiteral("Book"));
    if (streams.isEmpty()) {
        result.error = QStringLiteral("no workbook stream");
        return result;
    }
    // Asked only now, because Streams sets the flag while it gathers the chains.
    if (doc.Damaged()) {
        result.error = QStringLiteral("the workbook stream is damaged");
        return result;
    }
    // Whichever of them the reader takes, it takes no more than the largest.
    for (const QByteArray& s : streams) {
        qint64 cells = 0;
        if (!countStream(s, &cells, &result.error))
            return result;
        result.cells = std::max(result.cells, cells);
    }
    // Reached only when every stream was counted; each earlier return leaves a reason in `error`
    // instead.
    result.ok = true;
    return result;
}
