// The main window's workbook commands: the merchant export and the website list import.
#include "common/JobProgress.h"
#include "common/Lang.h"
#include "Dialogs.h"
#include "export/CsvSheetReader.h"
#include "export/ExcelExporter.h"
#include "export/LeadTextExport.h"
#include "export/WorkbookLimits.h"
#include "export/XlsxTableWriter.h"
#include "LeadTableView.h"
#include "MainWindow.h"
#include "model/ShownLeads.h"
#include "OnFinished.h"
#include "webmine/WebsiteListImporter.h"

#include <QAction>
#include <QDir>

namespace {

QString T(const char* key, const QString& fallback = QString(""))
{
    return Lang::T(QString::fromLatin1(key), fallback);
}

} // namespace

// The reason takes the place of %1, so a translation has to keep that placeholder. With the
// fallback text and the reason "disk full" the result is "Export failed: disk full".
QString MainWindow::ExportFailedText(const QString& why)
{
    return Lang::T(QStringLiteral("MesageText_Export_failed"), QStringLiteral("Export failed: %1")).arg(why);
}

// Checks and asks for the file on the UI thread, writes on a pool thread, then reports in the
// finish callback. A return before beginJob() leaves nothing to undo; after it, the callback has
// to reach endJob() or the conflicting commands stay off.
void MainWindow::exportLeads()
{
    if (m_job) // the command is off while an import or export runs
        return;
    // Held through the modal save dialog, so this list stays alive even if another becomes the
    // shown one meanwhile. No list and an empty list get the same notice, before a file is asked
    // for.
    const auto shown = ShownLeads::Current();
    if (!shown || shown->Count() == 0) {
        Dialogs::Message(this, T("MesageTip_info"), T("MesageText_nodata_export"),
                         DialogRequest::Icon::Information, T("MesageButton_OK", QStringLiteral("OK")));
        return;
    }
    const QString path =
        Dialogs::SaveFile(this, T("FormMain.toolStripButton_Save", QStringLiteral("Export")),
                          LeadTextExport::SaveDialogFilter(), ExcelExporter::ProposedFileName());
    if (path.isEmpty())
        return;
    // The list is changed on this thread only; the pool thread works on this copy of its ids and
    // pinned records, and reads the others from the store as it writes.
    const LeadRows::Sequence snapshot = shown->TakeSequence();
    // The worker passes on a raw pointer to this object, which stays valid because its lambda
    // holds a share in it.
    auto job = std::make_shared<JobProgress>();
    beginJob(T("Job_export_title", QStringLiteral("Exporting leads")), job);
    struct Outcome
    {
        bool ok = false;
        QString error;
    };
    runOnPool(
        this,
        [snapshot, path, job] {
            Outcome o;
            // An exception becomes an ordinary failed Outcome, since ok starts as false, and the
            // finish callback shows its text like any other error.
            try {
                o.ok = LeadTextExport::ExportRowsWithVisibleColumns(
                    LeadRowSource{snapshot.count(), snapshot.Cursor()}, path, &o.error, job.get());
            } catch (const std::exception& e) {
                o.error = QString::fromLocal8Bit(e.what());
            }
            return o;
        },
        [this, job, path, rows = snapshot.count()](const QFuture<Outcome>& f) {
            const Outcome o = f.result();
            // Comes before the closing check, so the job is ended even when no notice will be
            // shown.
            endJob();
            if (m_closing)
                return;
            const QString ok = T("MesageButton_OK", QStringLiteral("OK"));
            // Success is tested first: a cancel request that came too late to stop the write still
            // reports the rows written. Cancellation is tested before the error case, which would
            // otherwise report it as a failure. Both values go into one arg() call, so a "%1"
            // inside the path is kept as it is.
            if (o.ok)
                Dialogs::Message(this, T("MesageTip_info"),
                                 T("Job_export_done", QStringLiteral("%1 rows written to %2"))
                                     .arg(WorkbookLimits::Grouped(rows), QDir::toNativeSeparators(path)),
                                 DialogRequest::Icon::Success, ok);
            else if (job->isCancelled())
                Dialogs::Message(this, T("MesageTip_info"), XlsxTableWriter::CancelledText(),
                                 DialogRequest::Icon::Information, ok);
            else
                Dialogs::Message(this, T("MesageTip_info"), ExportFailedText(o.error),
                                 DialogRequest::Icon::Error, ok);
        });
}

// Takes the same route as exportLeads(), but the job can outlast the pool thread's work: when the
// table has to be reloaded, it ends only after that.
void MainWindow::importWebsites()
{
    if (!m_storeOpen || m_job) // the command is off; this also stops a call from elsewhere
        return;
    const QString path = Dialogs::OpenFile(this, T("Import_dialog_title", WebsiteListImporter::DialogTitle),
                                           CsvSheetReader::ImportDialogFilter());
    if (path.isEmpty())
        return;
    auto job = std::make_shared<JobProgress>();
    beginJob(T("Job_import_title", QStringLiteral("Importing websites")), job);
    // A workbook's parts are allocated from what the file declares; running out of memory ends up here.
    runOnPool(
        this,
        [path, job] {
            WebsiteListImporter::Result result;
            try {
                result = WebsiteListImporter::Import(path, job.get());
            } catch (const std::exception& e) {
                result.outcome = WebsiteListImporter::Outcome::Failed;
                result.message = WebsiteListImporter::FailureText(QString::fromLocal8Bit(e.what()));
            }
            return result;
        },
        [this](const QFuture<WebsiteListImporter::Result>& f) {
            const WebsiteListImporter::Result result = f.result();
            // Ends the job and shows the outcome. It doubles as the callback of reload(), hence
            // the unused bool, and holds its own copy of the result so it can run after this
            // lambda has returned. For example, a cancelled import that stored some rows reloads
            // the table before its notice; one that stored none reports at once.
            auto report = [this, result](bool) {
                endJob();
                if (m_closing)
                    return;
                const QString ok = T("MesageButton_OK", QStringLiteral("OK"));
                switch (result.outcome) {
                // Wrong columns get a fixed text; the other outcomes build theirs from the result.
                case WebsiteListImporter::Outcome::ColumnError:
                    Dialogs::Plain(this,
                                   T("Import_column_error_caption", WebsiteListImporter::ColumnErrorCaption),
                                   T("Import_column_error_text", WebsiteListImporter::ColumnErrorText),
                                   DialogRequest::Icon::Error);
                    break;
                case WebsiteListImporter::Outcome::Failed:
                    Dialogs::Plain(this, QString(), WebsiteListImporter::SummaryText(result));
                    break;
                case WebsiteListImporter::Outcome::Imported:
                    Dialogs::Message(this, T("MesageTip_info"), WebsiteListImporter::SummaryText(result),
                                     DialogRequest::Icon::Success, ok);
                    break;
                case WebsiteListImporter::Outcome::Cancelled:
                    Dialogs::Message(this, T("MesageTip_info"), WebsiteListImporter::SummaryText(result),
                                     DialogRequest::Icon::Information, ok);
                    break;
                }
            };
            // What whole batches stored is shown, however the import ended.
            if (!result.inserted.isEmpty() || result.outcome == WebsiteListImporter::Outcome::Imported)
                m_table->reload(report);
            else
                report(true);
        });
}
