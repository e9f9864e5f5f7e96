// Any bytes read as an INI file: no crash, the text comes back unchanged, and a write adds its
// entry without changing what any other entry reads.
#include "config/IniFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    IniFile ini = IniFile::FromBytes(bytes);
    if (ini.ToBytes() != bytes)
        std::abort();

    struct Entry
    {
        QString section, key, value;
    };
    // Taken before SetValue changes ini in place, so the loop at the end can compare old readings
    // with new ones.
    std::vector<Entry> before;
    for (const QString& s : ini.SectionNames())
        for (const QString& k : ini.Keys(s))
            before.push_back({s, k, ini.Value(s, k).value_or(QString())});

    const QString section = QStringLiteral("Fuzz");
    const QString key = QStringLiteral("k");
    // Cutting at 16 bytes may split a multi-byte character, which then decodes to U+FFFD; such
    // marks are dropped.
    const QString value = QString::fromUtf8(bytes.left(16)).remove(QChar(0xFFFD));
    if (!ini.SetValue(section, key, value))
        std::abort();
    const IniFile back = IniFile::FromBytes(ini.ToBytes());
    QString expected = value;
    expected.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Value gives an optional, so a lost entry differs even from an empty expected text.
    if (back.Value(section, key) != expected)
        std::abort();
    for (const Entry& e : before) {
        // The input may already hold this entry in another letter case, such as [FUZZ] with K; its
        // value is meant to change.
        const bool same = e.section.compare(section, Qt::CaseInsensitive) == 0 &&
                          e.key.compare(key, Qt::CaseInsensitive) == 0;
        if (!same && back.Value(e.section, e.key) != e.value)
            std::abort();
    }
    return 0;
}
