/*
 * Writes keyword tasks to an XLSX workbook, one row per task. The fixed column names serve both as
 * fallback header texts and as the endings of language keys, and a callback hands XlsxTableWriter
 * the cells of a row. The cells must be added in the order of the names, as nothing else ties the
 * two together.
 */
#include "ExcelExporter_keyword.h"

#include "common/Lang.h"
#include "export/XlsxTableWriter.h"

#include <QStringList>

const QStringList& ExcelExporter_keyword::Headers()
{
    static const QStringList headers = {QStringLiteral("Keyword"),  QStringLiteral("Country"),
                                        QStringLiteral("State"),    QStringLiteral("City"),
                                        QStringLiteral("Status"),   QStringLiteral("Createdon"),
                                        QStringLiteral("Updatedon")};
    return headers;
}

QString ExcelExporter_keyword::ProposedFileName(const QDateTime& now)
{
    return QStringLiteral("KeyWord_Task_") + now.toString(QStringLiteral("yyyy_MM_dd_HHmm")) +
           QStringLiteral(".xlsx");
}

bool ExcelExporter_keyword::ExportBindingListToXlsx(const KeywordTaskList& list, const QString& filePath,
                                                    QString* error)
{
    // The headers in the user's language: the keyword table's header texts.
    QStringList headers;
    // "Createdon" is looked up as "Table_header_keyword_Createdon", with the plain name as the
    // fallback text.
    for (const QString& name : Headers())
        headers.append(Lang::T(QStringLiteral("Table_header_keyword_") + name, name));
    return XlsxTableWriter::Write(
        filePath, headers, list.size(),
        [&](qsizetype row, QStringList& cells) {
            const KeywordTaskPtr& r = list.at(row);
            // A null task adds no cells, though it still counts in list.size().
            if (!r)
                return;
            cells << r->Keyword() << r->Country() << r->State() << r->City() << BadgeOf(r->status()).text
                  << r->Createdon() << r->Updatedon();
        },
        error);
}
