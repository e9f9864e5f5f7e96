/*
 * Checks the About dialog and the main window's Help and About actions. Links the program opens
 * are caught by a recorder registered as Qt's URL handler, and its dialog requests by a hook, so
 * each test compares two lists with what a user would have seen. Addresses, language and hook are
 * process-wide state: init() clears the addresses and both lists before every test and data row,
 * and cleanup() puts the language and hook back. A test sets language and addresses first and
 * builds its window or dialog afterwards.
 */
#include "AboutDialog.h"
#include "common/Lang.h"
#include "config/AppInfo.h"
#include "config/Settings.h"
#include "Dialogs.h"
#include "LangUi.h"
#include "MainWindow.h"
#include "model/ShownLeads.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Receives the addresses the program hands to the desktop instead of a browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Kept in the order of opening, repeats included, because the tests compare the whole list.
    QList<QUrl> opened;
public slots:
    // Qt calls this slot by the name given to setUrlHandler, so a rename compiles and breaks only
    // at run time.
    void open(const QUrl& url) { opened.append(url); }
};

// Holds the recorder and the request list for the whole run, while the data folder is made anew
// for each test and data row.
class tst_AboutDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_data;
    // Requests that reached the dialog hook since init(); most tests here expect none.
    QList<DialogRequest> m_asked;
    // A member rather than a local, because the handlers registered once in initTestCase() keep
    // pointing at it through every test.
    UrlRecorder m_urls;

    // English and Chinese addresses differ only in the path part "en" or "zh", which lets a test
    // build the expected link from a suffix. init() empties all eight again.
    void setAddresses()
    {
        AppInfo::setSiteRoot("https://maker.test");
        AppInfo::setSupportEmail("support@maker.test");
        AppInfo::setHomeUrlEn("https://maker.test/en/");
        AppInfo::setHomeUrlZh("https://maker.test/zh/");
        AppInfo::setLegalUrlEn("https://maker.test/en/legal");
        AppInfo::setLegalUrlZh("https://maker.test/zh/legal");
        AppInfo::setHelpUrlEn("https://maker.test/en/help");
        AppInfo::setHelpUrlZh("https://maker.test/zh/help");
    }

    // Clicks two pixels in from the top-left corner. Without a point Qt Test would click the
    // centre, which can lie beyond the text of a wide label.
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2)); }

private slots:
    void initTestCase()
    {
        // "file" is needed beside the web schemes because the delivered guide opens as a local
        // file; without a handler Qt would pass it on to the desktop.
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::setUrlHandler(scheme, &m_urls, "open");
    }

    void init()
    {
        m_data = TestSupport::useTemporaryDataFolder();
        m_urls.opened.clear();
        m_asked.clear();
        // Notes the request and answers at once with a default DialogAnswer, so that a test can
        // tell afterwards whether anything was asked.
        Dialogs::SetTestHook([this](const DialogRequest& r) {
            m_asked.append(r);
            return DialogAnswer{};
        });
        // The eight setters share one signature, so a list of function pointers clears them all.
        // An address left from an earlier test would make linksNotConfiguredAreHidden() find
        // visible links.
        for (void (*clear)(const QString&) :
             {&AppInfo::setSiteRoot, &AppInfo::setSupportEmail, &AppInfo::setHomeUrlEn,
              &AppInfo::setHomeUrlZh, &AppInfo::setLegalUrlEn, &AppInfo::setLegalUrlZh,
              &AppInfo::setHelpUrlEn, &AppInfo::setHelpUrlZh})
            clear(QString());
    }

    // The hook captures this test object, so it is removed first; the data folder goes last, after
    // the language has been put back. linksNotConfiguredAreHidden() and
    // helpOpensTheMakersPageByLanguage() choose no language at their start and count on English.
    void cleanup()
    {
        Dialogs::SetTestHook(nullptr);
        Settings::setLanguage("en-US");
        Lang::Unload();
        m_data.reset();
    }

    // One row per language: the expected texts, then the suffix that picks the expected addresses.
    // The version label is compared exactly, with its trailing space.
    void textsAndLinksByLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("support");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("legal");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("zh-CN") << "zh-CN"
                               << "技术支持"
                               << "更多详情"
                               << "提示"
                               << "合法使用与免责声明"
                               << "版本： "
                               << "确定"
                               << "zh";
        QTest::newRow("en-US") << "en-US"
                               << "Support"
                               << "More details"
                               << "Info"
                               << "Legal Disclaimer"
                               << "Version: "
                               << "OK"
                               << "en";
        // A language other than the two above must give the English texts and the English
        // addresses.
        QTest::newRow("any other") << "fr-FR"
                                   << "Support"
                                   << "More details"
                                   << "Info"
                                   << "Legal Disclaimer"
                                   << "Version: "
                                   << "OK"
                                   << "en";
    }

    void textsAndLinksByLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(QString, support);
        QFETCH(QString, details);
        QFETCH(QString, info);
        QFETCH(QString, legal);
        QFETCH(QString, version);
        QFETCH(QString, ok);
        QFETCH(QString, suffix);
        Settings::setLanguage(lang);
        // LoadLanguage has to answer an empty string in every row, fr-FR included.
        QCOMPARE(LangUi::LoadLanguage(lang), QString());
        setAddresses();
        AboutDialog about;
        // Shown before the checks, since isVisible() is true for a child only while its window is
        // shown too.
        about.show();
        QCOMPARE(about.size(), QSize(684, 276));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("label1"))->text(), QString("Trevasko"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("label1"))->font().pointSizeF(), 14.25);
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("label1"))->font().bold());
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("label2"))->text(), version);
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("label_v"))->text(), QString("5.0.1"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("label5"))->text(), QString("support@maker.test"));
        // The label shows the bare site root, yet a click on it opens the home page of the
        // language, as checked below.
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("hyperlinkLabel2"))->text(),
                 QString("https://maker.test"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("label_8"))->text(), QString("Brenhall"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("label_1"))->text(), support);
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("label_2"))->text(), details);
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("label_4"))->text(), info);
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("label_link_mz"))->text(), legal);
        QCOMPARE(about.findChild<QPushButton*>(QStringLiteral("button_OK"))->text(), ok);
        QVERIFY(about.windowTitle().endsWith(QString("Trevasko")));
        QVERIFY(!about.findChild<QLabel*>(QStringLiteral("label_5"))->text().isEmpty());
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("label_6"))->text().contains("Brenhall"));
        // The location catalogue's licence asks for attribution.
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("label_data_sources"))
                    ->text()
                    .contains("Countries States Cities Database"));
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("label_data_sources"))->text().contains("dr5hn"));
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("label_data_sources"))->text().contains("ODbL"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("hyperlinkLabel2"))
                     ->palette()
                     .color(QPalette::WindowText),
                 QColor(78, 145, 255));
        // The label's name is passed as the message, so a failure tells which link of the loop was
        // hidden.
        for (const char* link : {"hyperlinkLabel2", "label_link_mz", "label5", "label_1"})
            QVERIFY2(about.findChild<QLabel*>(QString::fromLatin1(link))->isVisible(), link);

        click(about.findChild<QLabel*>(QStringLiteral("label_8")));
        click(about.findChild<QLabel*>(QStringLiteral("hyperlinkLabel2")));
        click(about.findChild<QLabel*>(QStringLiteral("label_link_mz")));
        QCOMPARE(m_urls.opened, QList<QUrl>({QUrl("https://maker.test/" + suffix + "/"),
                                             QUrl("https://maker.test/" + suffix + "/"),
                                             QUrl("https://maker.test/" + suffix + "/legal")}));
        QVERIFY(m_asked.isEmpty());
        about.findChild<QPushButton*>(QStringLiteral("button_OK"))->click();
        QVERIFY(!about.isVisible());
    }

    // A build without the maker's addresses shows no dead links: they are hidden, and the maker's
    // name is plain text that opens nothing and asks nothing.
    void linksNotConfiguredAreHidden()
    {
        AboutDialog about; // no addresses configured
        about.show();
        // label_3 is hidden here along with the links; further down it shows again once the legal
        // address alone is set.
        for (const char* hidden : {"hyperlinkLabel2", "label_link_mz", "label_3", "label5", "label_1"})
            QVERIFY2(!about.findChild<QLabel*>(QString::fromLatin1(hidden))->isVisible(), hidden);
        QLabel* maker = about.findChild<QLabel*>(QStringLiteral("label_8"));
        QVERIFY(maker->isVisible());
        QVERIFY(!maker->font().underline());
        click(maker);
        QVERIFY(m_asked.isEmpty());
        QVERIFY(m_urls.opened.isEmpty());

        // Only the legal notice configured: its link shows, the site link stays hidden.
        AppInfo::setLegalUrlEn("https://maker.test/en/legal");
        // A second dialog, because the first was built before the legal address was set.
        AboutDialog withLegal;
        withLegal.show();
        QVERIFY(withLegal.findChild<QLabel*>(QStringLiteral("label_link_mz"))->isVisible());
        QVERIFY(withLegal.findChild<QLabel*>(QStringLiteral("label_3"))->isVisible());
        QVERIFY(!withLegal.findChild<QLabel*>(QStringLiteral("hyperlinkLabel2"))->isVisible());
    }

    // The marker is a phrase in the guide's own language, so the right file name with the wrong
    // content still fails.
    void helpOpensTheDeliveredGuideWithoutASite_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("marker");
        QTest::newRow("en") << "en-US"
                            << "guide_en.html"
                            << "user guide";
        QTest::newRow("zh") << "zh-CN"
                            << "guide_zh.html"
                            << "使用说明";
    }

    void helpOpensTheDeliveredGuideWithoutASite()
    {
        QFETCH(QString, lang);
        QFETCH(QString, file);
        QFETCH(QString, marker);
        Settings::setLanguage(lang);
        AppInfo::setHelpUrlEn("https://maker.test/en/help"); // no site root: not used
        MainWindow w;
        w.findChild<QAction*>(QStringLiteral("toolStripButton_Help"))->trigger();
        QCOMPARE(m_urls.opened.size(), 1);
        const QUrl url = m_urls.opened.first();
        QVERIFY(url.isLocalFile());
        // The guide must lie inside this test's temporary data folder, not at some fixed place on
        // the machine.
        QVERIFY2(url.toLocalFile().startsWith(m_data->path()), qPrintable(url.toLocalFile()));
        QVERIFY(url.toLocalFile().endsWith("/help/" + file));
        // Opening the page proves that the file already exists when its address is handed over,
        // not just that the address looks right.
        QFile page(url.toLocalFile());
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        QVERIFY(html.contains("<html"));
        QVERIFY(html.contains(marker));
        QVERIFY(m_asked.isEmpty());
    }

    // One window serves both triggers: the language changes between them without a new window, so
    // the address has to be chosen at each trigger. The expected list is the English page, then
    // the Chinese one.
    void helpOpensTheMakersPageByLanguage()
    {
        setAddresses();
        MainWindow w;
        w.findChild<QAction*>(QStringLiteral("toolStripButton_Help"))->trigger();
        Settings::setLanguage("zh-CN");
        w.findChild<QAction*>(QStringLiteral("toolStripButton_Help"))->trigger();
        QCOMPARE(m_urls.opened,
                 QList<QUrl>({QUrl("https://maker.test/en/help"), QUrl("https://maker.test/zh/help")}));
    }

    void aboutOpensFromTheHelpMenu()
    {
        MainWindow w;
        bool opened = false;
        // Queued before trigger(), which does not return while the modal dialog runs its event
        // loop; the timer fires inside that loop. If no AboutDialog is the active modal window
        // then, opened stays false and the test fails.
        QTimer::singleShot(0, this, [&] {
            if (auto* d = qobject_cast<AboutDialog*>(QApplication::activeModalWidget())) {
                // The parent check shows that the dialog belongs to this window.
                opened = d->parentWidget() == &w;
                // Pressing OK ends the modal loop, which lets trigger() below return.
                d->findChild<QPushButton*>(QStringLiteral("button_OK"))->click();
            }
        });
        w.findChild<QAction*>(QStringLiteral("toolStripMenuItem_About"))->trigger();
        QVERIFY(opened);
    }
};

// Creates the QApplication that the widgets need. The .moc include after it is required because
// the Q_OBJECT classes are declared in this .cpp.
QTEST_MAIN(tst_AboutDialog)
#include "tst_AboutDialog.moc"
