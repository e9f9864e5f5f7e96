#include "common/Lang.h"
#include "common/RunLog.h"
#include "config/Settings.h"
#include "Dialogs.h"
#include "export/ExcelExporter.h"
#include "MainWindow.h"
#include "model/ShownLeads.h"
#include "TestSupport.h"
#include "webmine/WebsiteListImporter.h"
#include "WindowTestFixture.h"

#include <QAction>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The main window's workbook commands, with the dialogs answered by the test.
class tst_MainWindow_Export : public QObject, protected WindowTestFixture
{
    Q_OBJECT

    QString m_answerPath;
    bool m_overlayShownDuringDialog = false;

private slots:
    void init()
    {
        m_answerPath.clear();
        QVERIFY(setUpWindowTest([this](const DialogRequest& r) {
            DialogAnswer a;
            if (r.kind == DialogRequest::Kind::SaveFile || r.kind == DialogRequest::Kind::OpenFile)
                a.path = m_answerPath;
            if (r.kind == DialogRequest::Kind::Message && m_window)
                m_overlayShownDuringDialog = m_window->isLoadingShown();
            return a;
        }));
        Settings::setLanguage("en-US");
        Settings::setVisibleColumns(Settings::allColumns());
        RunLog::Clear();
    }
    void cleanup() { tearDownWindowTest(); }

    void saveWithoutRecordsShowsNoDataAndNoDialog()
    {
        MainWindow& w = openWindow();
        action(w, "toolStripButton_Save")->trigger();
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
        QTRY_COMPARE_WITH_TIMEOUT(ShownLeads::Current()->Count(), 7, 10000);
        QCOMPARE(int(m_asked.at(0).kind), int(DialogRequest::Kind::OpenFile));
        QCOMPARE(m_asked.at(0).title, Lang::T("Import_dialog_title", ""));
        QCOMPARE(m_asked.at(0).filter, Lang::T("Import_dialog_filter", ""));
        QVERIFY(!w.isLoadingShown());

        QTemporaryDir out;
        m_answerPath = out.filePath("merchants.xlsx");
        m_asked.clear();
        action(w, "toolStripButton_Save")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_asked.size() == 2, 10000);
        QCOMPARE(int(m_asked.at(0).kind), int(DialogRequest::Kind::SaveFile));
        QVERIFY2(QRegularExpression(R"(^leads_\d{4}-\d\d-\d\d_\d{4}\.xlsx$)")
                     .match(m_asked.at(0).suggestedPath)
                     .hasMatch(),
                 qPrintable(m_asked.at(0).suggestedPath));
        QCOMPARE(m_asked.at(0).filter, Lang::T("Export_dialog_filter", ""));
        QCOMPARE(m_asked.at(1).text, Lang::T("MesageText_Export_ok", ""));
        QVERIFY(!m_overlayShownDuringDialog);
        QVERIFY(QFile::exists(m_answerPath));
        QVERIFY(!w.isLoadingShown());

        // A failure is reported with its reason.
        Settings::setVisibleColumns("email");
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
        QCOMPARE(int(m_asked.at(1).kind), int(DialogRequest::Kind::Plain));
        QCOMPARE(m_asked.at(1).title, Lang::T("Import_column_error_caption", ""));
        QCOMPARE(m_asked.at(1).text, Lang::T("Import_column_error_text", ""));
        QCOMPARE(int(m_asked.at(1).icon), int(DialogRequest::Icon::Error));

        m_asked.clear();
        m_answerPath = TestSupport::fixture("spreadsheets/poi/poc-xmlbomb.xlsx");
        action(w, "toolStripMenuItem_Import")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_asked.size() == 2, 10000);
        QVERIFY2(m_asked.at(1).text.startsWith(Lang::T("MesageText_Import_failed").arg(QString())),
                 qPrintable(m_asked.at(1).text));
        QVERIFY(!m_asked.at(1).text.contains("_ERROR"));
        QCOMPARE(ShownLeads::Current()->Count(), 0);

        // Cancelled: nothing happens.
        m_asked.clear();
        m_answerPath.clear();
        action(w, "toolStripMenuItem_Import")->trigger();
        QCOMPARE(m_asked.size(), 1);
        QVERIFY(!w.isLoadingShown());
    }
};

QTEST_MAIN(tst_MainWindow_Export)
#include "tst_MainWindow_Export.moc"
