// The main window's workbook commands: the merchant export and the website list import.
#include "common/Lang.h"
#include "Dialogs.h"
#include "export/ExcelExporter.h"
#include "LeadTableView.h"
#include "MainWindow.h"
#include "model/ShownLeads.h"
#include "OnFinished.h"
#include "webmine/WebsiteListImporter.h"

#include <QAction>

namespace {

QString T(const char* key, const QString& fallback = QString(""))
{
    return Lang::T(QString::fromLatin1(key), fallback);
}

} // namespace

QString MainWindow::ExportFailedText(const QString& why)
{
    return Lang::T(QStringLiteral("MesageText_Export_failed"), QStringLiteral("Export failed: %1")).arg(why);
}

void MainWindow::exportLeads()
{
    const auto shown = ShownLeads::Current();
    if (!shown || shown->Count() == 0) {
        Dialogs::Message(this, T("MesageTip_info"), T("MesageText_nodata_export"),
                         DialogRequest::Icon::Information, T("MesageButton_OK", QStringLiteral("OK")));
        return;
    }
    const QString path = Dialogs::SaveFile(this, T("FormMain.toolStripButton_Save", QStringLiteral("Export")),
                                           T("Export_dialog_filter", ExcelExporter::QtSaveDialogFilter),
                                           ExcelExporter::ProposedFileName());
    if (path.isEmpty())
        return;
    // The list is changed on this thread only; the pool thread works on this copy of it.
    const LeadList snapshot = shown->Items();
    ShowLoading_data(true);
    m_export->setEnabled(false); // not twice at once
    struct Outcome
    {
        bool ok = false;
        QString error;
    };
    runOnPool(
        this,
        [snapshot, path] {
            Outcome o;
            try {
                o.ok = ExcelExporter::ExportBindingListToXlsx(snapshot, path, &o.error);
            } catch (const std::exception& e) {
                o.error = QString::fromLocal8Bit(e.what());
            }
            return o;
        },
        [this](const QFuture<Outcome>& f) {
            const Outcome o = f.result();
            ShowLoading_data(false);
            setCommandsEnabled(!isRunning());
            if (o.ok)
                Dialogs::Message(this, T("MesageTip_info"), T("MesageText_Export_ok"),
                                 DialogRequest::Icon::Success, T("MesageButton_OK", QStringLiteral("OK")));
            else
                Dialogs::Message(this, T("MesageTip_info"), ExportFailedText(o.error),
                                 DialogRequest::Icon::Error, T("MesageButton_OK", QStringLiteral("OK")));
        });
}

void MainWindow::importWebsites()
{
    if (!m_storeOpen) // the command is off; this also stops a call from elsewhere
        return;
    const QString path = Dialogs::OpenFile(this, T("Import_dialog_title", WebsiteListImporter::DialogTitle),
                                           T("Import_dialog_filter", WebsiteListImporter::QtDialogFilter));
    if (path.isEmpty())
        return;
    ShowLoading_data(true);
    m_import->setEnabled(false); // not twice at once
    // A workbook's parts are allocated from what the file declares; running out of memory ends up here.
    runOnPool(
        this,
        [path] {
            WebsiteListImporter::Result result;
            try {
                result = WebsiteListImporter::Import(path);
            } catch (const std::exception& e) {
                result.outcome = WebsiteListImporter::Outcome::Failed;
                result.message = WebsiteListImporter::FailureText(QString::fromLocal8Bit(e.what()));
            }
            return result;
        },
        [this](const QFuture<WebsiteListImporter::Result>& f) {
            const WebsiteListImporter::Result result = f.result();
            auto report = [this, result](bool) {
                ShowLoading_data(false);
                setCommandsEnabled(!isRunning());
                if (result.outcome == WebsiteListImporter::Outcome::ColumnError)
                    Dialogs::Plain(this,
                                   T("Import_column_error_caption", WebsiteListImporter::ColumnErrorCaption),
                                   T("Import_column_error_text", WebsiteListImporter::ColumnErrorText),
                                   DialogRequest::Icon::Error);
                else if (result.outcome == WebsiteListImporter::Outcome::Failed)
                    Dialogs::Plain(this, QString(), result.message);
            };
            if (result.outcome == WebsiteListImporter::Outcome::Imported)
                m_table->reload(report);
            else
                report(true);
        });
}
