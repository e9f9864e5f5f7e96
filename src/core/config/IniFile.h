#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// An INI file held as its raw lines, so that a rewrite changes only the lines it must and keeps
// everything else (comments, blank lines, unreadable bytes) byte for byte.
//
// Reading rules, as the Windows profile functions read:
// - lines end with CR LF, LF or CR; blanks around every line, name and value are ignored;
// - "[name]" starts a section (up to the last "]" on the line); a "[" line without "]" is an
//   ordinary line; "[]" is a section with an empty name; lines before the first header belong to
//   no section and cannot be looked up;
// - "name=value" is a key (split at the first "="); a line without "=" is no key; a line starting
//   with ";" is a comment; there are no inline comments;
// - section and key names match without regard to case; the first section of a name and the first
//   key of a name in it are the ones read and written;
// - one pair of matching double or single quotes around the whole value is removed.
// Text is UTF-8 (a leading byte-order mark is skipped); invalid bytes read as U+FFFD.
class IniFile
{
public:
    enum class LoadResult
    {
        Loaded,
        Missing,
        Unreadable
    };

    IniFile() = default;

    static IniFile FromBytes(const QByteArray& bytes);
    // Replaces the contents with the file's; on Missing or Unreadable the object is left empty.
    LoadResult Load(const QString& path);

    // The value of a key, or nothing when the section or the key is missing.
    std::optional<QString> Value(const QString& section, const QString& key) const;

    // Sets a key: an existing one is replaced in place (keeping its spelling), a new key goes to the
    // end of its section, a new section to the end of the file. Line breaks in the value become
    // blanks; a value that would not read back as given (outer blanks, outer quotes) is quoted.
    // Refuses (false) names that cannot be stored: line breaks, a key with "=" or one starting with
    // ";" or "[".
    bool SetValue(const QString& section, const QString& key, const QString& value);

    // Section names in file order (duplicates included) and the key names of the first section of
    // a name, as the file spells them.
    QStringList SectionNames() const;
    QStringList Keys(const QString& section) const;

    QByteArray ToBytes() const;
    // Writes a new file next to the old one and renames it over the old one, so that the file on
    // disk is always either the old or the new whole text. On failure the old file is untouched.
    bool Save(const QString& path, QString* error = nullptr) const;

private:
    enum class Kind
    {
        Other,
        Section,
        Key
    };
    struct Line
    {
        QByteArray text; // without its line end
        QByteArray eol;  // empty only for a last line without a line end
        Kind kind = Kind::Other;
        QString name;        // section or key name, trimmed
        QByteArray rawValue; // key value, trimmed, quotes still on
    };

    static Line ParseLine(QByteArray text, QByteArray eol);
    // Index of the first header of a section name, or -1.
    qsizetype FindSection(const QString& name) const;
    // Index of the first key line of a name inside the section starting at header, or -1.
    qsizetype FindKey(qsizetype header, const QString& name) const;
    qsizetype SectionEnd(qsizetype header) const;
    QByteArray NewLineEnd() const;

    QByteArray m_bom;
    std::vector<Line> m_lines;
};
