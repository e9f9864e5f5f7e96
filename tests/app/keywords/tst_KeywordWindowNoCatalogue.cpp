// The keyword window when the catalogue cannot be built or read. A program of its own: the
// catalogue caches are process-wide.
#include "common/Lang.h"
#include "config/DataPaths.h"
#include "Dialogs.h"
#include "keywords/KeywordWindow.h"
#include "keywords/LocationTreeModel.h"
#include "storage/LocationCatalogue.h"
#include "TestSupport.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#ifdef Q_OS_UNIX
#include "../../core/storage/DiagCapture.h"
#endif

class tst_KeywordWindowNoCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(TestSupport::useTemporaryDatabase(m_dir));
        // A folder where the file should be: it can be neither built nor opened.
        QVERIFY(QDir().mkpath(DataPaths::catalogueDatabase()));
        Dialogs::SetTestHook([this](const DialogRequest& r) {
            m_requests.append(r);
            return DialogAnswer{true, {}};
        });
    }

    void unreadableCatalogueKeepsThePlaceholder()
    {
        QVERIFY(!LocationCatalogue::IsLoaded());
        {
#ifdef Q_OS_UNIX
            DiagCapture diag;
#endif
            KeywordWindow form;
            form.show();
            QTRY_VERIFY_WITH_TIMEOUT(LocationCatalogue::IsLoaded() && !form.isBusy(), 30000);
            QVERIFY(!form.isTreeReady());
            auto* tree = form.findChild<QTreeView*>(QStringLiteral("tree_location"));
            QCOMPARE(tree->model()->rowCount(), 1);
            QCOMPARE(tree->model()->index(0, 0).data().toString(),
                     Lang::T(QStringLiteral("MesageText_Loading"), QStringLiteral("加载中...")));
#ifdef Q_OS_UNIX
            QVERIFY2(diag.text().contains(QStringLiteral("FormKeyWords_Shown异常")), qPrintable(diag.text()));
#endif
            // Nothing ticked can be: adding asks for a place.
            form.findChild<QPlainTextEdit*>(QStringLiteral("input_Searchtext_list"))
                ->setPlainText(QStringLiteral("x"));
            QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("button_add_list")),
                              Qt::LeftButton);
            QTRY_VERIFY(!form.isBusy());
            QCOMPARE(m_requests.size(), 1);
            QCOMPARE(m_requests.first().text,
                     Lang::T(QStringLiteral("MesageText_check_country"), QStringLiteral("请勾选国家")));
            QVERIFY(form.findChild<QPushButton*>(QStringLiteral("button_add_list"))->isEnabled());
        }
        // The caches exist now (empty): a later window does not load again and shows the empty tree.
        QVERIFY(LocationCatalogue::Current()->countriesCache.isEmpty());
        KeywordWindow again;
        again.show();
        QTRY_VERIFY(again.isTreeReady() && !again.isBusy());
        QCOMPARE(again.locationModel()->rowCount(), 0);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<DialogRequest> m_requests;
};

QTEST_MAIN(tst_KeywordWindowNoCatalogue)
#include "tst_KeywordWindowNoCatalogue.moc"
