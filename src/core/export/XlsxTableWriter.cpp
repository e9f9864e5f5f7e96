/*
 * Exports a table as an .xlsx workbook through libxlsxwriter and leaves the target alone until the
 * package is complete. Write() reserves a temporary file in the target's own folder, has the
 * library build the workbook there from the header and the rows, closes it and finally renames it
 * over the target. Texts pass through cellBytes(), which applies the length limit and replaces the
 * characters XML cannot hold. An error while filling the sheet does not return at once: it stops
 * the loops and is reported after workbook_close(), which has to run once the workbook exists.
 */
#include "XlsxTableWriter.h"

#include "common/JobProgress.h"
#include "common/Lang.h"

#include <cmath>
#include <filesystem>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <system_error>
#include <xlsxwriter.h>

const QString XlsxTableWriter::CutMarker = QStringLiteral("…[截断]");

QString XlsxTableWriter::LimitCellText(const QString& value)
{
    if (value.size() <= CellLimit)
        return value;
    // The marker is 5 characters long, so a cut text has at most 32761 + 5 = 32766 of the 32767
    // characters a cell can hold. A value of exactly 32767 is returned whole.
    qsizetype keep = CutLength;
    // Never leave half of a surrogate pair before the marker.
    if (value.at(keep - 1).isHighSurrogate())
        --keep;
    return value.left(keep) + CutMarker;
}

QString XlsxTableWriter::CancelledText()
{
    return Lang::T(QStringLiteral("Job_export_cancelled"),
                   QStringLiteral("Export cancelled: no file was written."));
}

namespace {

// XML 1.0 has no place for U+FFFE and U+FFFF; the library escapes the C0 controls itself.
QByteArray cellBytes(const QString& text)
{
    const QString limited = XlsxTableWriter::LimitCellText(text);
    for (QChar c : limited) {
        if (c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
            QString clean = limited;
            clean.replace(QChar(0xFFFE), QChar::ReplacementCharacter)
                .replace(QChar(0xFFFF), QChar::ReplacementCharacter);
            return clean.toUtf8();
        }
    }
    return limited.toUtf8();
}

QString libraryError(lxw_error err)
{
    return QString::fromUtf8(lxw_strerror(err));
}

// A killed export leaves its reserved "<target>.XXXXXX.part" behind; the next export to the same
// target removes those, and nothing else.
void removeLeftoverParts(const QDir& dir, const QString& targetName)
{
    // For the target out.xlsx a match is out.xlsx.aB3xYz.part: 9 characters of prefix, 6 random
    // ones and 5 of suffix, 20 in all.
    const QString prefix = targetName + QLatin1Char('.');
    const QString suffix = QStringLiteral(".part");
    constexpr qsizetype RandomPart = 6; // the XXXXXX of the template
    const QStringList names =
        dir.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (name.size() != prefix.size() + RandomPart + suffix.size() || !name.startsWith(prefix) ||
            !name.endsWith(suffix))
            continue;
        // Only ASCII letters and digits count as random, so a user's own out.xlsx.my_old.part is
        // kept because of its underscore.
        bool random = true;
        for (QChar c : QStringView(name).mid(prefix.size(), RandomPart))
            random = random && c.unicode() < 128 && c.isLetterOrNumber();
        if (random)
            QFile::remove(dir.filePath(name));
    }
}

std::filesystem::path fsPath(const QString& p)
{
    return std::filesystem::path(QDir::toNativeSeparators(p).toStdU16String());
}

} // namespace

bool XlsxTableWriter::Write(const QString& filePath, const QStringList& headers, qsizetype rowCount,
                            const RowSource& rowAt, QString* error, JobProgress* progress,
                            const QList<bool>& numberColumns)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };

    const QFileInfo target(filePath);
    const QString dir = target.absolutePath();
    if (!QFileInfo(dir).isDir())
        return fail(QStringLiteral("The folder does not exist: %1").arg(QDir::toNativeSeparators(dir)));

    // Runs before the reservation below, whose own name would match the pattern.
    removeLeftoverParts(QDir(dir), target.fileName());
    // Reserve a unique name beside the target; the library writes the package to it.
    QTemporaryFile part(dir + QLatin1Char('/') + target.fileName() + QStringLiteral(".XXXXXX.part"));
    if (!part.open())
        return fail(QStringLiteral("Cannot create a file in %1: %2")
                        .arg(QDir::toNativeSeparators(dir), part.errorString()));
    const QString partPath = part.fileName();
    // The file is closed but stays on disk, so that the library can open it by name. `part` still
    // owns it and removes it on each return before setAutoRemove(false).
    part.close();

    const QByteArray partName = QFile::encodeName(partPath);
    const QByteArray tmpDir = QFile::encodeName(dir);
    lxw_workbook_options options{};
    // In this mode a row is flushed when a later one begins, so cells have to be written in
    // ascending row order, as the loops below do.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmpDir.constData());
    options.use_zip64 = LXW_FALSE;

    lxw_workbook* workbook = workbook_new_opt(partName.constData(), &options);
    if (!workbook)
        return fail(QStringLiteral("Cannot start the workbook (memory or temporary files in %1).")
                        .arg(QDir::toNativeSeparators(dir)));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");

    lxw_format* headerFormat = workbook_add_format(workbook);
    format_set_font_name(headerFormat, "SimSun");
    format_set_font_size(headerFormat, 11);
    format_set_bold(headerFormat);
    // 25 % grey as a solid fill of that grey (#C0C0C0), not the sparse 12.5 % dot pattern.
    format_set_pattern(headerFormat, LXW_PATTERN_SOLID);
    format_set_bg_color(headerFormat, 0xC0C0C0);
    format_set_border(headerFormat, LXW_BORDER_THIN);

    lxw_format* dataFormat = workbook_add_format(workbook);
    format_set_font_name(dataFormat, "SimSun");
    format_set_font_size(dataFormat, 11);

    const auto columns = static_cast<lxw_col_t>(headers.size());
    lxw_error err = LXW_NO_ERROR;
    if (sheet && columns > 0)
        err = worksheet_set_column(sheet, 0, columns - 1, ColumnWidth, nullptr);
    if (sheet && err == LXW_NO_ERROR)
        worksheet_freeze_panes(sheet, 1, 0);

    for (lxw_col_t c = 0; sheet && err == LXW_NO_ERROR && c < columns; ++c)
        err = worksheet_write_string(sheet, 0, c, cellBytes(headers.at(c)).constData(), headerFormat);

    auto cancelled = [progress] { return progress && progress->isCancelled(); };
    if (progress)
        progress->begin(JobProgress::Stage::Writing, rowCount);
    QStringList cells;
    for (qsizetype r = 0; sheet && err == LXW_NO_ERROR && r < rowCount && !cancelled(); ++r) {
        if (progress)
            progress->setDone(r);
        // The list is reused for each row, so the texts of the row before have to go before
        // rowAt() fills it.
        cells.clear();
        rowAt(r, cells);
        // Row 0 of the sheet is the header, so data row 0 lands in sheet row 1.
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (lxw_col_t c = 0; err == LXW_NO_ERROR && c < columns; ++c) {
            const QString value = c < cells.size() ? cells.at(c) : QString();
            if (c < numberColumns.size() && numberColumns.at(c)) {
                // An empty value in a number column is left without a cell rather than written as
                // an empty text.
                if (value.isEmpty())
                    continue;
                bool ok = false;
                const double number = value.toDouble(&ok);
                if (ok && std::isfinite(number)) {
                    err = worksheet_write_number(sheet, row, c, number, dataFormat);
                    continue;
                }
            }
            err = worksheet_write_string(sheet, row, c, cellBytes(value).constData(), dataFormat);
        }
    }

    if (progress && !cancelled()) {
        progress->setDone(rowCount);
        progress->begin(JobProgress::Stage::Finishing);
    }
    // Also after a cancel: closing is what frees the workbook and its temporary files. The
    // reserved file goes with `part` below.
    const lxw_error closeErr = workbook_close(workbook);
    // A cancel outranks the other errors, and is asked for again here because it may have come
    // while the workbook was being closed.
    if (cancelled())
        return fail(CancelledText());
    if (!sheet)
        return fail(QStringLiteral("Cannot add the sheet to the workbook."));
    if (err != LXW_NO_ERROR)
        return fail(libraryError(err));
    if (closeErr != LXW_NO_ERROR)
        return fail(libraryError(closeErr));

    // The reserved name is private to the owner; give the file the usual rights (or the old file's).
    QFile::Permissions rights = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                QFile::ReadGroup | QFile::ReadOther;
    if (target.exists())
        rights = target.permissions();
    QFile::setPermissions(partPath, rights);

    std::error_code ec;
    // Both names are in one folder, so the finished file is renamed in place and not copied. An
    // existing target is replaced, which QFile::rename() would refuse to do.
    std::filesystem::rename(fsPath(partPath), fsPath(target.absoluteFilePath()), ec);
    if (ec)
        return fail(QStringLiteral("Cannot replace %1: %2")
                        .arg(QDir::toNativeSeparators(target.absoluteFilePath()),
                             QString::fromStdString(ec.message())));
    // The reserved name has become the target; without this the destructor of `part` would still
    // try to delete that name.
    part.setAutoRemove(false);
    return true;
}
