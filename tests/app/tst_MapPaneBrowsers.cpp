// The map pane with several map browsers: a tab per browser, every view kept shown under the
// chosen one (a hidden page would not turn its feed), one browser without tabs.
#include "MapPane.h"

#include <QLayout>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

class tst_MapPaneBrowsers : public QObject
{
    Q_OBJECT
private slots:
    void tabsRaiseTheChosenBrowserAndKeepTheOthersShown()
    {
        MapPane pane;
        pane.resize(800, 600);
        QList<QWidget*> views;
        for (int i = 0; i < 3; ++i) {
            auto* view = new QWidget(pane.mapHost());
            view->setObjectName(QStringLiteral("view%1").arg(i));
            pane.mapHost()->layout()->addWidget(view);
            views << view;
        }
        pane.setMapBrowserCount(3);
        pane.setMapBrowserViews(views);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));

        auto* tabs = pane.findChild<QTabBar*>(QStringLiteral("mapBrowserTabs"));
        QVERIFY(tabs && tabs->isVisible());
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(2), QStringLiteral("3"));
        const QPoint centre = pane.mapHost()->rect().center();
        for (QWidget* view : views) {
            QVERIFY(view->isVisible());
            QCOMPARE(view->geometry(), pane.mapHost()->rect());
        }
        QCOMPARE(pane.mapHost()->childAt(centre), views[0]);

        QSignalSpy chosen(&pane, &MapPane::mapBrowserChosen);
        tabs->setCurrentIndex(2);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().toInt(), 2);
        QCOMPARE(pane.mapHost()->childAt(centre), views[2]);
        QVERIFY(views[0]->isVisible() && views[1]->isVisible());

        // The views follow the host's size.
        pane.resize(640, 480);
        QTRY_COMPARE(views[1]->geometry(), pane.mapHost()->rect());

        // Back to one browser: no tabs, the view in the host's layout again.
        pane.setMapBrowserCount(1);
        pane.setMapBrowserViews({views[0]});
        QVERIFY(!tabs->isVisible());
        QVERIFY(pane.mapHost()->layout()->indexOf(views[0]) >= 0);
    }
};

QTEST_MAIN(tst_MapPaneBrowsers)
#include "tst_MapPaneBrowsers.moc"
