// The keyword window's workbook export.
#include "common/Lang.h"
#include "Dialogs.h"
#include "export/ExcelExporter.h"
#include "export/ExcelExporter_keyword.h"
#include "KeywordWindow.h"
#include "MainWindow.h"
#include "model/ShownKeywordTasks.h"

#include <exception>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QString T(const char* key, const QString& fallback)
{
    return Lang::T(QLatin1String(key), fallback);
}

// What the pool thread hands back. ok starts as false, so an export that throws counts as failed.
struct ExportOutcome
{
    bool ok = false;
    QString error;
};

} // namespace

void KeywordWindow::exportTasks()
{
    const QString title = T("MesageTip_info", QStringLiteral("提示"));
    const QString ok = T("MesageButton_OK", QStringLiteral("OK"));
    // The export covers the whole shown list; ticks play no part. A null or empty list ends here,
    // before a file name is asked for.
    const auto shown = ShownKeywordTasks::Current();
    if (!shown || shown->Count() == 0) {
        Dialogs::Message(this, title, T("MesageText_nodata_export", QStringLiteral("没有可导出的数据")),
                         DialogRequest::Icon::Information, ok);
        return;
    }
    const QString path =
        Dialogs::SaveFile(this, T("FormKeyWords.Table_keyword_R_Export", QStringLiteral("Export")),
                          T("Export_dialog_filter", ExcelExporter::QtSaveDialogFilter),
                          ExcelExporter_keyword::ProposedFileName());
    // An empty path means the file dialog was cancelled, which ends the export without a message.
    if (path.isEmpty())
        return;
    // Taken here, on the thread that owns the list; the pool thread writes this copy.
    const KeywordTaskList snapshot = shown->Items();
    setLoading(true);
    beginBusy();
    QtConcurrent::run([snapshot, path] {
        ExportOutcome r;
        // An exception that left this function would be stored in the future and the continuation
        // below would be skipped, leaving the loading panel up and the busy count raised. Turned
        // into an error text, it takes the normal path.
        try {
            r.ok = ExcelExporter_keyword::ExportBindingListToXlsx(snapshot, path, &r.error);
        } catch (const std::exception& e) {
            r.error = QString::fromLocal8Bit(e.what());
        }
        return r;
    }).then(this, [this, title, ok](const ExportOutcome& r) {
        // The panel and the busy count are released before either message, so commandFinished()
        // does not wait for the user to answer it.
        setLoading(false);
        endBusy();
        if (r.ok)
            Dialogs::Message(this, title, T("MesageText_Export_ok", QStringLiteral("导出成功")),
                             DialogRequest::Icon::Success, ok);
        else
            Dialogs::Message(this, title, MainWindow::ExportFailedText(r.error), DialogRequest::Icon::Error,
                             ok);
    });
}
