/*
 * Opens a zip archive held in memory with minizip and hands out its parts as inflated bytes. Open
 * lists the archive once into an index from normalised name to directory position, and OpenPart
 * jumps straight to that position. Read then inflates piece by piece while counting the bytes it
 * got, and ClosePart ends the part and reports what went wrong. The parts share one minizip handle
 * and its current file, so one must be closed before the next is opened. A failure in Read is kept
 * in m_error until ClosePart hands it over or the next OpenPart clears it.
 */
#include "XlsxPackage.h"

#include <algorithm>
#include <cstring>
#include <unzip.h>

namespace {

// minizip reads the archive through these callbacks, from memory.
struct MemoryFile
{
    const char* data = nullptr;
    quint64 size = 0;
    quint64 pos = 0;
};

voidpf ZCALLBACK memOpen(voidpf opaque, const void*, int)
{
    static_cast<MemoryFile*>(opaque)->pos = 0;
    return opaque;
}

// Gives fewer bytes than asked near the end: with size 100 and pos 90, a request for 20 copies 10
// and moves pos to 100.
uLong ZCALLBACK memRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* f = static_cast<MemoryFile*>(stream);
    // The comparison keeps the unsigned subtraction from wrapping to a huge count.
    const quint64 left = f->pos < f->size ? f->size - f->pos : 0;
    const quint64 n = std::min<quint64>(size, left);
    if (n > 0)
        std::memcpy(buf, f->data + f->pos, n);
    f->pos += n;
    return static_cast<uLong>(n);
}

// The archive is opened for reading, so no byte is ever accepted.
uLong ZCALLBACK memWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream)
{
    return static_cast<MemoryFile*>(stream)->pos;
}

// Returns 0 on success and -1 on a refused move, which leaves pos where it was.
long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* f = static_cast<MemoryFile*>(stream);
    quint64 base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = f->pos;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = f->size;
        break;
    default:
        return -1;
    }
    // Compared by subtraction, because base + offset could overflow. With size 100, base 90 and
    // offset 20, 90 is more than 80 and the seek fails. Landing exactly on the end is allowed.
    if (offset > f->size || base > f->size - offset)
        return -1;
    f->pos = base + offset;
    return 0;
}

// Nothing to free: the bytes belong to the package and the MemoryFile to its ZipHandle.
int ZCALLBACK memClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK memError(voidpf, voidpf)
{
    return 0;
}

// Lives on the heap because minizip keeps the address of `file` for its callbacks; it must not
// move or go away while `zip` is open.
struct ZipHandle
{
    MemoryFile file;
    unzFile zip = nullptr;
};

ZipHandle* handle(void* p)
{
    return static_cast<ZipHandle*>(p);
}

// Takes both minizip's UNZ_ codes and zlib's Z_ codes, since inflating a part can fail with either
// kind.
QString zipError(int code)
{
    switch (code) {
    case UNZ_CRCERROR:
        return QStringLiteral("checksum mismatch");
    case UNZ_BADZIPFILE:
        return QStringLiteral("damaged zip data");
    case UNZ_INTERNALERROR:
        return QStringLiteral("internal zip error");
    case UNZ_ERRNO:
        return QStringLiteral("read error");
    case Z_DATA_ERROR:
        return QStringLiteral("invalid compressed data");
    case Z_MEM_ERROR:
        return QStringLiteral("out of memory");
    case Z_BUF_ERROR:
        return QStringLiteral("truncated compressed data");
    default:
        return QStringLiteral("zip error %1").arg(code);
    }
}

} // namespace

XlsxPackage::XlsxPackage(QByteArray data) : m_data(std::move(data))
{
}

XlsxPackage::~XlsxPackage()
{
    // Null when Open was not called. The part is closed before the archive, and the handle goes
    // last because minizip may still call back into its MemoryFile.
    if (auto* h = handle(m_zip)) {
        if (m_partOpen)
            unzCloseCurrentFile(h->zip);
        if (h->zip)
            unzClose(h->zip);
        delete h;
    }
}

// The index and its lookups both go through here, so "\XL\Workbook.xml" and "xl/workbook.xml" find
// the same part.
QString XlsxPackage::Key(const QString& partName)
{
    QString k = partName;
    k.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (k.startsWith(QLatin1Char('/')))
        k.remove(0, 1);
    return k.toLower();
}

bool XlsxPackage::Open(QString* error)
{
    auto* h = new ZipHandle;
    // Stored before anything can fail, so the destructor frees the handle on the error returns
    // too.
    m_zip = h;
    // A bare pointer into m_data, which therefore must stay unchanged for the life of the package.
    h->file.data = m_data.constData();
    h->file.size = static_cast<quint64>(m_data.size());

    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = memOpen;
    funcs.zread_file = memRead;
    funcs.zwrite_file = memWrite;
    funcs.ztell64_file = memTell;
    funcs.zseek64_file = memSeek;
    funcs.zclose_file = memClose;
    funcs.zerror_file = memError;
    funcs.opaque = &h->file;

    h->zip = unzOpen2_64(&h->file, &funcs);
    if (!h->zip) {
        *error = QStringLiteral("The file is not an XLSX workbook (no zip archive found).");
        return false;
    }

    int rc = unzGoToFirstFile(h->zip);
    while (rc == UNZ_OK) {
        if (m_entries.size() >= MaxEntries) {
            *error = QStringLiteral("The workbook holds more than %1 parts.").arg(MaxEntries);
            return false;
        }
        char name[1024];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(h->zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        unz64_file_pos pos{};
        unzGetFilePos64(h->zip, &pos);
        // minizip leaves out the terminating zero when a name fills the buffer, so the length is
        // bounded by the buffer size.
        const QString key = Key(QString::fromUtf8(name, qstrnlen(name, sizeof name)));
        // When two entries have the same key, the first in the directory wins.
        if (!m_entries.contains(key))
            m_entries.insert(key, {pos.pos_in_zip_directory, pos.num_of_file});
        rc = unzGoToNextFile(h->zip);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE && rc != UNZ_OK) {
        *error = QStringLiteral("The workbook's zip directory is damaged (%1).").arg(zipError(rc));
        return false;
    }
    if (m_entries.isEmpty()) {
        *error = QStringLiteral("The workbook's zip archive is empty.");
        return false;
    }
    return true;
}

bool XlsxPackage::Has(const QString& partName) const
{
    return m_entries.contains(Key(partName));
}

bool XlsxPackage::OpenPart(const QString& partName, qint64 cap, QString* error)
{
    auto* h = handle(m_zip);
    // An error from the previous part must not make Read refuse this one.
    m_error.clear();
    if (!h || !h->zip || m_partOpen) {
        *error = QStringLiteral("The workbook is not open.");
        return false;
    }
    const auto it = m_entries.constFind(Key(partName));
    if (it == m_entries.constEnd()) {
        *error = QStringLiteral("The workbook has no part %1.").arg(partName);
        return false;
    }
    unz64_file_pos pos{it->directoryOffset, it->fileNumber};
    unz_file_info64 info{};
    if (unzGoToFilePos64(h->zip, &pos) != UNZ_OK ||
        unzGetCurrentFileInfo64(h->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        *error = QStringLiteral("The workbook's part %1 cannot be found in the archive.").arg(partName);
        return false;
    }
    // Bit 0 of the zip flags marks an encrypted entry.
    if (info.flag & 1) {
        *error = QStringLiteral("The workbook is encrypted (part %1).").arg(partName);
        return false;
    }
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
        *error = QStringLiteral("The workbook's part %1 uses an unsupported compression method (%2).")
                     .arg(partName)
                     .arg(info.compression_method);
        return false;
    }
    const int rc = unzOpenCurrentFile(h->zip);
    if (rc != UNZ_OK) {
        *error = QStringLiteral("The workbook's part %1 cannot be opened (%2).").arg(partName, zipError(rc));
        return false;
    }
    // Set after the last check, so a failed OpenPart leaves no part open and needs no ClosePart.
    m_partOpen = true;
    m_cap = cap;
    m_produced = 0;
    m_partName = partName;
    return true;
}

int XlsxPackage::Read(char* buffer, int size)
{
    auto* h = handle(m_zip);
    if (!m_partOpen || !h)
        return -1;
    // Once a part has failed, every later Read of it fails as well, and the first reason is kept.
    if (!m_error.isEmpty())
        return -1;
    const int n = unzReadCurrentFile(h->zip, buffer, static_cast<unsigned>(size));
    if (n < 0) {
        m_error = QStringLiteral("The workbook's part %1 is damaged (%2).").arg(m_partName, zipError(n));
        return -1;
    }
    m_produced += n;
    // A part of exactly m_cap bytes passes. The count is checked after inflating, so the overrun
    // is at most one buffer.
    if (m_produced > m_cap) {
        m_error = QStringLiteral("The workbook's part %1 unpacks to more than %2 MB; it is refused.")
                      .arg(m_partName)
                      .arg(m_cap / (1024 * 1024));
        return -1;
    }
    return n;
}

bool XlsxPackage::ClosePart(QString* error)
{
    auto* h = handle(m_zip);
    if (!m_partOpen || !h)
        return true;
    // Cleared whatever the outcome, so neither a second ClosePart nor the destructor closes the
    // part again.
    m_partOpen = false;
    const int rc = unzCloseCurrentFile(h->zip);
    // The reason recorded by Read comes first. minizip compares the checksum here only if the part
    // was read to its end.
    if (!m_error.isEmpty()) {
        *error = m_error;
        return false;
    }
    if (rc != UNZ_OK) {
        *error = QStringLiteral("The workbook's part %1 is damaged (%2).").arg(m_partName, zipError(rc));
        return false;
    }
    return true;
}

// `out` is untouched when the part cannot be opened, but may hold the first bytes of a part that
// fails later.
bool XlsxPackage::ReadPart(const QString& partName, qint64 cap, QByteArray* out, QString* error)
{
    if (!OpenPart(partName, cap, error))
        return false;
    out->clear();
    char buf[16384];
    for (;;) {
        const int n = Read(buf, sizeof buf);
        // No message is set here: Read left it in m_error and ClosePart returns it.
        if (n < 0)
            break;
        if (n == 0)
            break;
        out->append(buf, n);
    }
    return ClosePart(error);
}
