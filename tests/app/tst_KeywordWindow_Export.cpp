/*
 * Runs the Export command of one keyword window that all tests share, on task lists loaded into
 * ShownKeywordTasks. A hook records each dialog request in m_asked and answers save dialogs with
 * m_answerPath, so a test sets the path, runs the command and then reads which requests came and
 * in what order.
 */
#include "common/Lang.h"
#include "Dialogs.h"
#include "export/ExcelExporter.h"
#include "keywords/KeywordWindow.h"
#include "MainWindow.h"
#include "model/ShownKeywordTasks.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

// The keyword window's Export command, with the dialogs answered by the test.
class tst_KeywordWindow_Export : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<KeywordWindow> m_form;
    QList<DialogRequest> m_asked;
    // The answer to the next save dialog. An empty path stands for a cancelled one.
    QString m_answerPath;

private slots:
    void initTestCase()
    {
        QVERIFY(TestSupport::useTemporaryDatabase(m_data));
        // The hook refers to this object, so cleanupTestCase removes it again.
        Dialogs::SetTestHook([this](const DialogRequest& r) {
            m_asked.append(r);
            DialogAnswer a;
            if (r.kind == DialogRequest::Kind::SaveFile)
                a.path = m_answerPath;
            return a;
        });
        m_form = std::make_unique<KeywordWindow>();
        m_form->show();
        // The window may still be building its tree after show(), so the tests start only once it
        // is ready and idle.
        QTRY_VERIFY_WITH_TIMEOUT(m_form->isTreeReady() && !m_form->isBusy(), 60000);
    }
    void cleanupTestCase()
    {
        m_form.reset();
        Dialogs::SetTestHook(nullptr);
        ShownKeywordTasks::Load({});
        m_data.reset();
    }
    void init() { m_asked.clear(); }

    void noTasksNoDialog()
    {
        ShownKeywordTasks::Load({});
        m_form->runTableCommand("Export");
        // Checked without waiting: with no tasks the message comes at once, and it is the only
        // request, so no save dialog was opened.
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(int(m_asked.at(0).kind), int(DialogRequest::Kind::Message));
        QCOMPARE(m_asked.at(0).text, Lang::T("MesageText_nodata_export", "没有可导出的数据"));
    }

    void exportsTheShownTasks()
    {
        KeywordTaskList tasks;
        for (const char* k : {"dentist", "bakery"}) {
            auto t = std::make_shared<KeywordTask>();
            t->setKeyword(k);
            t->setCountry("France");
            t->setStatus(TaskStatus::Pending);
            tasks << t;
        }
        ShownKeywordTasks::Load(tasks);
        QTemporaryDir out;
        m_answerPath = out.filePath("tasks.xlsx");
        m_form->runTableCommand("Export");
        // The save dialog is the first request and the result message the second, which may come
        // later through the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(m_asked.size() == 2, 10000);
        QCOMPARE(int(m_asked.at(0).kind), int(DialogRequest::Kind::SaveFile));
        QVERIFY(m_asked.at(0).suggestedPath.startsWith("KeyWord_Task_"));
        QCOMPARE(m_asked.at(0).filter, ExcelExporter::QtSaveDialogFilter);
        QCOMPARE(m_asked.at(1).text, Lang::T("MesageText_Export_ok", "导出成功"));
        QVERIFY(QFile::exists(m_answerPath));
        QVERIFY(!m_form->isBusy());

        // Cancelled save dialog: nothing written, no message.
        m_asked.clear();
        m_answerPath.clear();
        m_form->runTableCommand("Export");
        QCOMPARE(m_asked.size(), 1);

        // A folder where the file should go: the failure is shown with its reason.
        m_asked.clear();
        m_answerPath = out.filePath("blocked.xlsx");
        // Creates "blocked.xlsx" as a folder with a subfolder "x", so no file can be written under
        // that name.
        QVERIFY(QDir().mkpath(m_answerPath + "/x"));
        m_form->runTableCommand("Export");
        QTRY_VERIFY_WITH_TIMEOUT(m_asked.size() == 2, 10000);
        // An empty reason gives the fixed start of the failure text, which the real message must
        // begin with.
        QVERIFY2(m_asked.at(1).text.startsWith(MainWindow::ExportFailedText(QString())),
                 qPrintable(m_asked.at(1).text));
        QCOMPARE(int(m_asked.at(1).icon), int(DialogRequest::Icon::Error));
    }
};

QTEST_MAIN(tst_KeywordWindow_Export)
#include "tst_KeywordWindow_Export.moc"
