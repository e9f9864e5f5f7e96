// Legacy workbook bytes from outside, and what the .xls reader process answers about them. FreeXL
// itself is not fuzzed here: it runs only in that process (trevasko-xls-reader), where its faults
// end the reader alone and the program refuses the file. What runs in the program, or decides what
// FreeXL is given, is fuzzed: the check of the declared ranges and the parent's frame decoder.
#include "export/XlsDeclaredCells.h"
#include "export/XlsFrames.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Decoded
{
    QList<SheetRow> rows;
    XlsFrames::Decoder::Event last = XlsFrames::Decoder::Event::NeedMore;
    XlsFrames::Failure failure;
    bool finished = false;
};

// The stream fed in pieces of `chunk` bytes, as the pipe may deliver it.
Decoded decode(const QByteArray& stream, qsizetype chunk)
{
    using Event = XlsFrames::Decoder::Event;
    Decoded out;
    XlsFrames::Decoder d;
    for (qsizetype pos = 0; pos < stream.size() && out.last != Event::Bad; pos += chunk) {
        d.Feed(stream.constData() + pos, std::min(chunk, stream.size() - pos));
        for (Event e = d.Next(); e != Event::NeedMore; e = d.Next()) {
            out.last = e;
            if (e == Event::Row)
                out.rows.append(d.Row());
            else if (e == Event::Failure)
                out.failure = d.Failure();
            if (e == Event::Bad)
                break;
        }
    }
    out.finished = out.last != Event::Bad && d.Finish();
    return out;
}

bool sameRows(const QList<SheetRow>& a, const QList<SheetRow>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i).index != b.at(i).index || a.at(i).cells != b.at(i).cells)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // What decides whether FreeXL may open the file, and how much it would set aside.
    const XlsDeclaredCells::Result declared = XlsDeclaredCells::Count(bytes);
    if (declared.ok && declared.cells < 0)
        __builtin_trap();

    // The same bytes as a reader's answer (behind the header, unless they carry one).
    const QByteArray magic(XlsFrames::Magic, XlsFrames::MagicSize);
    const QByteArray stream = bytes.startsWith(magic) ? bytes : magic + bytes;
    const Decoded whole = decode(stream, stream.size());
    const Decoded pieces = decode(stream, 1 + (size ? data[0] % 61 : 0));
    // The split of the stream never changes what is decoded.
    if (whole.last != pieces.last || whole.finished != pieces.finished || !sameRows(whole.rows, pieces.rows))
        __builtin_trap();
    // A stream taken whole is the one its events encode to: nothing is read past, lost or altered.
    if (whole.finished) {
        QByteArray again = magic;
        for (const SheetRow& row : whole.rows)
            again += XlsFrames::EncodeRow(row);
        if (whole.last == XlsFrames::Decoder::Event::End)
            again += XlsFrames::EncodeEnd(quint32(whole.rows.size()));
        else
            again += XlsFrames::EncodeFailure(whole.failure.code, whole.failure.a, whole.failure.b,
                                              whole.failure.detail);
        if (again != stream)
            __builtin_trap();
    }
    return 0;
}
