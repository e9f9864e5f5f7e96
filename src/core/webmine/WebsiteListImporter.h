#pragma once

#include "model/Lead.h"

#include <functional>
#include <QString>

// Brings a company / website list from the first sheet of a workbook in as pending merchants.
// Runs on a pool thread; the window only shows the dialog, the overlay and the message.
class WebsiteListImporter
{
public:
    static const QString DialogTitle;
    static const QString QtDialogFilter;
    static const QString ColumnErrorText;
    static const QString ColumnErrorCaption;
    static const QString KeySeparator;
    // Longer website addresses are not imported (their rows are skipped and counted).
    static constexpr qsizetype MaxWebsiteLength = 2048;

    enum class Outcome
    {
        Imported,
        ColumnError,
        Failed
    };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QString message;             // for ColumnError and Failed: the text to show
        LeadList records;            // rows with a website, in sheet order
        LeadList inserted;           // the records the database did not have yet
        int skippedLongWebsites = 0; // rows left out: website longer than MaxWebsiteLength
    };

    // The message of a failed import, in the user's language: what went wrong, in words.
    static QString FailureText(const QString& why);
    // Header tests on a header cell's text (trimmed and lower-cased here).
    static bool IsCompanyHeader(const QString& header);
    static bool IsWebsiteHeader(const QString& header);
    // Identity key of an imported row.
    static QString MakeUniqueId(const QString& company, const QString& website);

    // Reads the workbook into new pending records; nothing is stored.
    static Result ReadRecords(const QString& filePath);

    using Inserter = std::function<LeadList(const LeadList&)>;
    // ReadRecords, then one insert of every record through `insert`.
    static Result Import(const QString& filePath, const Inserter& insert);
    // The same with the lead database.
    static Result Import(const QString& filePath);
};
