#include "ExcelExporter_keyword.h"

#include "export/XlsxTableWriter.h"

#include <QStringList>

const QStringList& ExcelExporter_keyword::Headers()
{
    static const QStringList headers = {QStringLiteral("Keyword"), QStringLiteral("Country"),   QStringLiteral("State"),
                                        QStringLiteral("City"),    QStringLiteral("Status"),    QStringLiteral("Createdon"),
                                        QStringLiteral("Updatedon")};
    return headers;
}

bool ExcelExporter_keyword::ExportBindingListToXlsx(const KeyWordList& list, const QString& filePath, QString* error)
{
    return XlsxTableWriter::Write(
        filePath, Headers(), list.size(),
        [&](qsizetype row, QStringList& cells) {
            const KeyWordListPtr& r = list.at(row);
            if (!r)
                return;
            cells << r->Keyword() << r->Country() << r->State() << r->City() << r->IsDoText() << r->Createdon()
                  << r->Updatedon();
        },
        error);
}
