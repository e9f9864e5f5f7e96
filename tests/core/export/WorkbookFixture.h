/*
 * Builds zip archives in memory and the XML parts that make one sheet's markup a workbook. Cell
 * markup goes through sheetPart, then parts, then zip, and xlsx runs that chain in one call. A
 * test that needs an unusual package can change the Entries list between parts and zip. Text is
 * pasted into the XML as it stands, so markup characters must be escaped beforehand.
 */
#pragma once

// Small .xlsx packages made in memory, for the reader's tests and the import benchmark: a zip
// writer (stored or deflated entries) and the few parts a workbook needs around one sheet.

#include <array>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>
#include <utility>

namespace WorkbookFixture {

// Handles one byte per step through a lookup table, giving the CRC-32 that zip headers carry.
// Empty input gives 0, because the start value and the final inversion cancel out.
inline quint32 crc32(const QByteArray& data)
{
    // Built once, on the first call. Entry i is what byte i leaves after eight shifts: 128 moves
    // down to 1 in seven steps, and the eighth turns it into 0xEDB88320.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data)
        c = table[(c ^ static_cast<quint8>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Raw deflate data: qCompress gives a length, a zlib header and an Adler-32 around it.
inline QByteArray deflateRaw(const QByteArray& data)
{
    const QByteArray z = qCompress(data, 9);
    // Skips 4 length bytes and 2 header bytes in front and drops 4 checksum bytes behind, so 30
    // bytes from qCompress leave the 20 that start at offset 6.
    return z.mid(6, z.size() - 10);
}

using Entries = QList<std::pair<QString, QByteArray>>;

// Writes the entries in list order and collects the central directory alongside, to be appended
// after the last one. Counts and name lengths are 16-bit fields and sizes 32-bit, so the input
// must fit them.
inline QByteArray zip(const Entries& entries, bool deflate = true)
{
    QByteArray out;
    QByteArray directory;
    // Zip numbers are little-endian: 0x04034b50 goes out as 50 4B 03 04.
    auto put16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto put32 = [&](QByteArray& b, quint32 v) {
        put16(b, quint16(v & 0xFFFF));
        put16(b, quint16(v >> 16));
    };
    for (const auto& [name, content] : entries) {
        const QByteArray n = name.toUtf8();
        const QByteArray packed = deflate ? deflateRaw(content) : content;
        // Taken over the unpacked content even when the entry is deflated, since readers check it
        // after unpacking.
        const quint32 crc = crc32(content);
        // Must be read before the local header is appended, because the directory points at that
        // header and not at the data.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, deflate ? 8 : 0);
        put16(out, 0);
        // Day in the low five bits, month in the next four: 0x21 is day 1 of month 1. Being fixed,
        // it keeps the output independent of the clock.
        put16(out, 0x21);
        put32(out, crc);
        put32(out, quint32(packed.size()));
        put32(out, quint32(content.size()));
        put16(out, quint16(n.size()));
        put16(out, 0);
        out += n;
        out += packed;

        // The directory record repeats the method, CRC, sizes and name of the local header, and
        // the two must agree.
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, deflate ? 8 : 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, quint32(packed.size()));
        put32(directory, quint32(content.size()));
        put16(directory, quint16(n.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += n;
    }
    // Taken before the directory is appended, so that it marks where the directory starts.
    const quint32 dirOffset = quint32(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, dirOffset);
    put16(out, 0);
    return out;
}

inline const QByteArray& mainNamespace()
{
    static const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    return ns;
}

// The whole sheet part around the inside of <sheetData>.
inline QByteArray sheetPart(const QByteArray& sheetData,
                            const QByteArray& head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
{
    return head + "<worksheet " + mainNamespace() + "><sheetData>" + sheetData + "</sheetData></worksheet>";
}

// The parts of a workbook of one sheet given whole; `sharedStrings` is the inside of <sst> (no
// shared strings part when null).
inline Entries parts(const QByteArray& sheet, const QByteArray& sharedStrings = QByteArray())
{
    const QByteArray& ns = mainNamespace();
    const QByteArray rns = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    Entries e;
    // A reader follows the relationships from here to xl/workbook.xml, whose r:id is looked up in
    // workbook.xml.rels to reach the sheet. Targets there are relative to xl/.
    e.append({"_rels/.rels",
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" Type=\"" +
                  rel +
                  "officeDocument\" Target=\"xl/workbook.xml\"/>"
                  "</Relationships>"});
    e.append({"xl/workbook.xml", "<workbook " + ns + " " + rns +
                                     "><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                                     "</sheets></workbook>"});
    QByteArray wbRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    // Tests for null, not for empty: QByteArray("") still yields a shared strings part, with
    // nothing inside. The same condition guards the part below, so the relationship and its target
    // appear together.
    if (!sharedStrings.isNull())
        wbRels +=
            "<Relationship Id=\"rId2\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    e.append({"xl/_rels/workbook.xml.rels", wbRels + "</Relationships>"});
    e.append({"xl/worksheets/sheet1.xml", sheet});
    if (!sharedStrings.isNull())
        e.append({"xl/sharedStrings.xml", "<sst " + ns + ">" + sharedStrings + "</sst>"});
    return e;
}

// A workbook of one sheet: `sheetData` is the inside of <sheetData>.
inline QByteArray xlsx(const QByteArray& sheetData, const QByteArray& sharedStrings = QByteArray(),
                       bool deflate = true)
{
    return zip(parts(sheetPart(sheetData), sharedStrings), deflate);
}

// An inline-string cell.
inline QByteArray inlineCell(const QByteArray& ref, const QByteArray& text)
{
    // The text sits in the cell itself, so no shared strings part is needed.
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

} // namespace WorkbookFixture
