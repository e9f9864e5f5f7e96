// The main window's workbook commands: the merchant export and the website list import.
#include "MainWindow.h"

#include "Dialogs.h"
#include "common/Lang.h"
#include "export/ExcelExporter.h"
#include "model/ShownLeads.h"
#include "webmine/WebsiteListImporter.h"

namespace {

QString T(const char* key, const QString& fallback = QString(""))
{
    return Lang::T(QString::fromLatin1(key), fallback);
}

} // namespace

const QString MainWindow::ExportFailedPrefix = QStringLiteral("Export failed: ");

void MainWindow::toolStripButton_Save_Click()
{
    const auto shown = ShownLeads::Current();
    if (!shown || shown->Count() == 0) {
        Dialogs::Message(this, T("MesageTip_info"), T("MesageText_nodata_export"), DialogRequest::Icon::Information,
                         T("MesageButton_OK", QStringLiteral("OK")));
        return;
    }
    const QString path = Dialogs::SaveFile(this, T("FormMain.toolStripButton_Save", QStringLiteral("Export")),
                                           ExcelExporter::QtSaveDialogFilter, ExcelExporter::ProposedFileName());
    if (path.isEmpty())
        return;
    // The list is changed on this thread only; the pool thread works on this copy of it.
    const LeadList snapshot = shown->Items();
    ShowLoading_data(true);
    QString error;
    bool ok = false;
    try {
        ok = RunOnPool([snapshot, path, &error] { return ExcelExporter::ExportBindingListToXlsx(snapshot, path, &error); });
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    ShowLoading_data(false);
    if (ok)
        Dialogs::Message(this, T("MesageTip_info"), T("MesageText_Export_ok"), DialogRequest::Icon::Success,
                         T("MesageButton_OK", QStringLiteral("OK")));
    else
        Dialogs::Message(this, T("MesageTip_info"), ExportFailedPrefix + error, DialogRequest::Icon::Error,
                         T("MesageButton_OK", QStringLiteral("OK")));
}

void MainWindow::toolStripMenuItem_Import_Click()
{
    if (!m_storeOpen) // the command is off; this also stops a call from elsewhere
        return;
    const QString path = Dialogs::OpenFile(this, WebsiteListImporter::DialogTitle, WebsiteListImporter::QtDialogFilter);
    if (path.isEmpty())
        return;
    ShowLoading_data(true);
    WebsiteListImporter::Result result;
    // A workbook's parts are allocated from what the file declares; running out of memory ends up here.
    try {
        result = RunOnPool([path] { return WebsiteListImporter::Import(path); });
        if (result.outcome == WebsiteListImporter::Outcome::Imported)
            Load_Shangjiainfo_toTable();
    } catch (const std::exception& e) {
        result.outcome = WebsiteListImporter::Outcome::Failed;
        result.message = WebsiteListImporter::ErrorPrefix + QString::fromLocal8Bit(e.what());
    }
    ShowLoading_data(false);
    if (result.outcome == WebsiteListImporter::Outcome::ColumnError)
        Dialogs::Plain(this, WebsiteListImporter::ColumnErrorCaption, WebsiteListImporter::ColumnErrorText,
                       DialogRequest::Icon::Error);
    else if (result.outcome == WebsiteListImporter::Outcome::Failed)
        Dialogs::Plain(this, QString(), result.message);
}
