/*
 * Drives the real main window's import and save commands with the dialogs answered by a callback,
 * then checks what was asked, stored and written. A test sets m_answerPath before it triggers a
 * command, and the callback hands that path to the file dialog. The commands go on in the
 * background, so tests poll m_asked or isJobRunning() before looking at results. A run that is not
 * refused early asks twice: the file dialog is entry 0 and the closing message entry 1, which is
 * why m_asked is cleared between commands. Two tests cancel large jobs, and one drives a
 * LoadingOverlay without a main window.
 */
#include "common/JobProgress.h"
#include "common/Lang.h"
#include "common/RunLog.h"
#include "config/Settings.h"
#include "Dialogs.h"
#include "export/CsvSheetReader.h"
#include "export/ExcelExporter.h"
#include "export/LeadTextExport.h"
#include "export/XlsxTableWriter.h"
#include "LeadTableView.h"
#include "LoadingOverlay.h"
#include "MainWindow.h"
#include "model/ShownLeads.h"
#include "storage/LeadStore.h"
#include "TestSupport.h"
#include "webmine/WebsiteListImporter.h"
#include "WindowTestFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

// The commands an import or export turns off while it runs.
const char* const kConflictingCommands[] = {
    "toolStripButton_Setting",  "toolStripMenuItem_Settings",  "toolStripButton_KeywordsList",
    "toolStripMenuItem_Import", "toolStripButton_Save",        "toolStripButton_Clear_Data",
    "toolStripButton_Search",   "toolStripButton_SearchEmail", "toolStripButton_Filter",
};

// Gives names instead of a count, so a failed comparison can tell which command differs. The order
// is that of the array: all nine when the window is idle, an empty list while a job runs.
QStringList enabledCommands(const MainWindow& w)
{
    QStringList on;
    for (const char* name : kConflictingCommands)
        if (action(w, name)->isEnabled())
            on << QString::fromLatin1(name);
    return on;
}

} // namespace

// The main window's workbook commands, with the dialogs answered by the test.
class tst_MainWindow_Export : public QObject, protected WindowTestFixture
{
    Q_OBJECT

    QString m_answerPath;
    // Written only when a Message dialog is asked while a window exists. Each such dialog
    // overwrites it, so it tells of the latest one.
    bool m_overlayShownDuringDialog = false;

private slots:
    void init()
    {
        m_answerPath.clear();
        // The lambda captures this, not the path, so a path set later in the test is the one the
        // next dialog gets. An empty path stands for a dialog the user cancelled.
        QVERIFY(setUpWindowTest([this](const DialogRequest& r) {
            DialogAnswer a;
            if (r.kind == DialogRequest::Kind::SaveFile || r.kind == DialogRequest::Kind::OpenFile)
                a.path = m_answerPath;
            // The overlay can only be observed from in here, while the message is open; by the
            // time the test goes on it may have been hidden. The m_window test covers a message
            // asked without a window.
            if (r.kind == DialogRequest::Kind::Message && m_window)
                m_overlayShownDuringDialog = m_window->isLoadingShown();
            return a;
        }));
        // Settings are static and outlive a test. English is needed for the literal texts compared
        // below, and all columns because one test narrows them to a name that matches nothing.
        Settings::setLanguage("en-US");
        Settings::setVisibleColumns(Settings::allColumns());
        RunLog::Clear();
    }
    void cleanup() { tearDownWindowTest(); }

    void saveWithoutRecordsShowsNoDataAndNoDialog()
    {
        MainWindow& w = openWindow();
        action(w, "toolStripButton_Save")->trigger();
        // No waiting here: with nothing to export the message comes from within trigger(), before
        // any job starts. One entry also proves that no file dialog was opened.
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(int(m_asked.at(0).kind), int(DialogRequest::Kind::Message));
        QCOMPARE(m_asked.at(0).text, Lang::T("MesageText_nodata_export", ""));
    }

    void saveWritesTheShownRecords()
    {
        // Through the import command, so both commands run against the real window.
        MainWindow& w = openWindow();
        m_answerPath = TestSupport::fixture("spreadsheets/import_list.xlsx");
        action(w, "toolStripMenuItem_Import")->trigger();
        // The workbook has one row that counts as already stored, so seven records are shown and
        // not eight. The table can reach seven before the closing message is asked, hence the
        // separate wait for the second dialog.
        QTRY_COMPARE_WITH_TIMEOUT(ShownLeads::Current()->Count(), 7, 10000);
        QCOMPARE(int(m_asked.at(0).kind), int(DialogRequest::Kind::OpenFile));
        QCOMPARE(m_asked.at(0).title, Lang::T("Import_dialog_title", ""));
        QCOMPARE(m_asked.at(0).filter, CsvSheetReader::ImportDialogFilter());
        // The end of an import says what it did.
        QTRY_COMPARE(m_asked.size(), 2);
        QVERIFY2(m_asked.at(1).text.startsWith("7 added, 1 already stored, "),
                 qPrintable(m_asked.at(1).text));
        QVERIFY(!w.isLoadingShown());

        QTemporaryDir out;
        m_answerPath = out.filePath("merchants.xlsx");
        // Entries 0 and 1 must belong to the save from here on, not to the import before it.
        m_asked.clear();
        action(w, "toolStripButton_Save")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_asked.size() == 2, 10000);
        QCOMPARE(int(m_asked.at(0).kind), int(DialogRequest::Kind::SaveFile));
        // The suggested name is matched by shape because its digits are not fixed: groups of four,
        // two, two and four.
        QVERIFY2(QRegularExpression(R"(^leads_\d{4}-\d\d-\d\d_\d{4}\.xlsx$)")
                     .match(m_asked.at(0).suggestedPath)
                     .hasMatch(),
                 qPrintable(m_asked.at(0).suggestedPath));
        QCOMPARE(m_asked.at(0).filter, LeadTextExport::SaveDialogFilter());
        // The message shows the path with the platform's separators, while QTemporaryDir gives
        // forward slashes, so the expected text is converted too.
        QCOMPARE(m_asked.at(1).text,
                 QString("7 rows written to %1").arg(QDir::toNativeSeparators(m_answerPath)));
        QCOMPARE(int(m_asked.at(1).icon), int(DialogRequest::Icon::Success));
        QVERIFY(!m_overlayShownDuringDialog);
        QVERIFY(QFile::exists(m_answerPath));
        QVERIFY(!w.isLoadingShown());

        // The file type chooses the format.
        m_answerPath = out.filePath("merchants.json");
        m_asked.clear();
        action(w, "toolStripButton_Save")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_asked.size() == 2, 10000);
        // Text that is not valid JSON parses to a null document, whose array has size 0, so this
        // one comparison checks both the format and the seven records.
        QCOMPARE(QJsonDocument::fromJson(TestSupport::readFile(m_answerPath)).array().size(), 7);

        // A failure is reported with its reason.
        Settings::setVisibleColumns("email");
        // Column names match by exact case. The catalogue has "Email", so the setting "email"
        // selects no column and the export has nothing to write.
        m_asked.clear();
        action(w, "toolStripButton_Save")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_asked.size() == 2, 10000);
        QVERIFY(m_asked.at(1).text.endsWith(Lang::T("Export_no_known_column", "")));
        QVERIFY(!w.isLoadingShown());
    }

    void importMessages()
    {
        MainWindow& w = openWindow();
        m_answerPath = TestSupport::fixture("spreadsheets/import_company_only.xlsx");
        action(w, "toolStripMenuItem_Import")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_asked.size() == 2, 10000);
        // The refusal for missing columns uses the Plain kind with its own caption, unlike the
        // Message kind asked when there is nothing to save.
        QCOMPARE(int(m_asked.at(1).kind), int(DialogRequest::Kind::Plain));
        QCOMPARE(m_asked.at(1).title, Lang::T("Import_column_error_caption", ""));
        QCOMPARE(m_asked.at(1).text, Lang::T("Import_column_error_text", ""));
        QCOMPARE(int(m_asked.at(1).icon), int(DialogRequest::Icon::Error));

        m_asked.clear();
        m_answerPath = TestSupport::fixture("spreadsheets/poi/poc-xmlbomb.xlsx");
        action(w, "toolStripMenuItem_Import")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_asked.size() == 2, 10000);
        // Filling the placeholder with an empty string leaves the fixed part of the text, which
        // the real message must begin with. This works as long as the placeholder stands last.
        QVERIFY2(m_asked.at(1).text.startsWith(Lang::T("MesageText_Import_failed").arg(QString())),
                 qPrintable(m_asked.at(1).text));
        QVERIFY(!m_asked.at(1).text.contains("_ERROR"));
        QCOMPARE(ShownLeads::Current()->Count(), 0);

        // Cancelled in the file dialog: nothing happens.
        m_asked.clear();
        m_answerPath.clear();
        action(w, "toolStripMenuItem_Import")->trigger();
        // Checked without waiting, as a cancelled file dialog starts no job: the single entry is
        // the file dialog itself and no message follows it.
        QCOMPARE(m_asked.size(), 1);
        QVERIFY(!w.isLoadingShown());
    }

    // The panel shows a job's counts as the window's timer reads them, never faster; Cancel asks
    // the job to stop and cannot be pressed twice.
    void jobPanelFollowsTheCountsOnItsTimer()
    {
        QWidget over;
        over.resize(500, 300);
        // Declared after its parent so that it is destroyed first. In the other order the parent
        // would delete a child that lives on the stack.
        LoadingOverlay overlay(&over);
        over.show();
        // The test keeps its own reference to the shared job, plays the worker through it and can
        // still ask it about cancelling after the overlay has used it.
        auto job = std::make_shared<JobProgress>();
        job->begin(JobProgress::Stage::Storing, 10000);
        job->setDone(2500);
        overlay.showJob("Importing websites", job);
        QVERIFY(overlay.isVisible() && overlay.isJobShown() && !overlay.icon()->isVisible());
        QCOMPARE(overlay.jobText(), QString("2,500 of 10,000 rows stored"));
        // 2,500 of 10,000 is a quarter, so four times the value must equal the maximum, whatever
        // scale the bar uses.
        QCOMPARE(overlay.jobBar()->value() * 4, overlay.jobBar()->maximum());

        job->setDone(5000); // the worker counts: nothing on the screen changes until the next tick
        QCOMPARE(overlay.jobText(), QString("2,500 of 10,000 rows stored"));
        // Allows three timer ticks. At 10 updates a second, for example, that would be 300 ms.
        QTRY_COMPARE_WITH_TIMEOUT(overlay.jobText(), QString("5,000 of 10,000 rows stored"),
                                  3 * 1000 / LoadingOverlay::UpdatesPerSecond);

        job->begin(JobProgress::Stage::Reading);
        job->setDone(120000);
        QTRY_COMPARE(overlay.jobText(), QString("120,000 rows read"));
        QCOMPARE(overlay.jobBar()->maximum(), 0); // no total: a turning bar

        overlay.cancelButton()->click();
        QVERIFY(job->isCancelled());
        // The text changes at the click and not at the next tick. Cancelling is only a request, so
        // the panel stays until endJob() is called.
        QCOMPARE(overlay.jobText(), QString("Cancelling…"));
        QVERIFY(!overlay.cancelButton()->isEnabled());
        overlay.endJob();
        // A visible icon means the overlay itself is still visible: endJob() goes back to the
        // plain loading view and does not hide it.
        QVERIFY(!overlay.isJobShown() && overlay.icon()->isVisible());
    }

    // While an import runs the commands that would conflict with it are off; its Cancel ends it
    // with what whole batches stored, says so, and the commands come back.
    void importShowsProgressAndCancels()
    {
        QTemporaryDir dir;
        const QString book = dir.filePath("many.xlsx");
        QString error;
        // The rows come from the callback by index, and each website is different, so none is
        // dropped as a duplicate. Their number keeps the import busy long enough to be cancelled.
        QVERIFY2(XlsxTableWriter::Write(
                     book, {"Company", "Website"}, 60000,
                     [](qsizetype r, QStringList& cells) {
                         cells = {QString("Co %1").arg(r), QString("co%1.example").arg(r)};
                     },
                     &error),
                 qPrintable(error));
        MainWindow& w = openWindow();
        const QStringList allOn = enabledCommands(w);
        QCOMPARE(allOn.size(), int(std::size(kConflictingCommands)));
        LoadingOverlay* overlay = leadTable(w)->overlay();

        m_answerPath = book;
        action(w, "toolStripMenuItem_Import")->trigger();
        // Nothing has turned the event loop since trigger(), so the job, its panel and the
        // disabled commands must all be in place before trigger() returns.
        QVERIFY(w.isJobRunning());
        QVERIFY(overlay->isVisible() && overlay->isJobShown());
        QCOMPARE(enabledCommands(w), QStringList());
        overlay->cancelButton()->click();

        QTRY_VERIFY_WITH_TIMEOUT(!w.isJobRunning(), 20000);
        QTRY_COMPARE(m_asked.size(), 2);
        const QString said = m_asked.at(1).text;
        QVERIFY2(said.startsWith("Import cancelled: "), qPrintable(said));
        QCOMPARE(int(m_asked.at(1).icon), int(DialogRequest::Icon::Information));
        // What it says is stored is what the store and the table hold: whole batches or nothing.
        const qsizetype stored = LeadStore::SearchLeadRows().size();
        QCOMPARE(stored % WebsiteListImporter::StoreBatch, 0);
        QCOMPARE(ShownLeads::Current()->Count(), int(stored));
        // Where the cancel lands depends on timing, so both outcomes are accepted. The expected
        // number is put together by hand: 2000 stored gives 2 and then ",000", which reads
        // "2,000". That needs a batch size that is a multiple of 1,000.
        if (stored == 0)
            QCOMPARE(said, QString("Import cancelled: nothing was stored."));
        else
            QVERIFY2(
                said.contains(QString("the first %1 of 60,000 rows were stored").arg(stored / 1000) + ",000"),
                qPrintable(said));
        QVERIFY(!overlay->isVisible());
        QCOMPARE(enabledCommands(w), allOn);
    }

    // A cancelled export writes no file and leaves no part of one; the file it would replace stays.
    void exportCancelsWithoutAFile()
    {
        LeadList many;
        for (int i = 0; i < 30000; ++i) {
            auto m = std::make_shared<Lead>();
            m->setCompany(QString("Co %1").arg(i));
            m->setWebsite(QString("co%1.example").arg(i));
            m->setUniqueId(QString("co%1").arg(i));
            many << m;
        }
        // The records go in before the window opens, as the window loads them while opening. The
        // distinct ids let all 30,000 count as new.
        QCOMPARE(LeadStore::InsertNewLeads(many).size(), 30000);
        MainWindow& w = openWindow();
        QCOMPARE(ShownLeads::Current()->Count(), 30000);
        QTemporaryDir out;
        m_answerPath = out.filePath("leads.xlsx");
        {
            // The inner scope closes the file, so its bytes are on disk and its handle is released
            // before the export starts.
            QFile earlier(m_answerPath);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        action(w, "toolStripButton_Save")->trigger();
        QVERIFY(w.isJobRunning());
        QCOMPARE(enabledCommands(w), QStringList());
        leadTable(w)->overlay()->cancelButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isJobRunning(), 20000);
        QTRY_COMPARE(m_asked.size(), 2);
        QCOMPARE(m_asked.at(1).text, XlsxTableWriter::CancelledText());
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList({"leads.xlsx"}));
        QFile kept(m_answerPath);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The old content can only survive if the export leaves the target alone until its own
        // output is complete.
        QCOMPARE(kept.readAll(), QByteArray("earlier"));
        QVERIFY(!w.isLoadingShown());
        QCOMPARE(enabledCommands(w).size(), int(std::size(kConflictingCommands)));
    }
};

QTEST_MAIN(tst_MainWindow_Export)
#include "tst_MainWindow_Export.moc"
