/*
 * Runs the main window's update check from start to end against a small local site and judges it
 * by its traces: the outcome, the questions asked, the requests the site counted, the exit codes
 * and a marker file left by the installer script. A test publishes a manifest and an installer,
 * names the site in settings.ini through pointAt(), sets the answer in m_accept and only then
 * calls startMain(), which builds the window and waits. The site root and the process hooks are
 * process-wide, so init() and cleanup() set and clear them around each test and data row.
 */
#include "../core/update/UpdateSiteServer.h"
#include "config/AppInfo.h"
#include "config/ConfigManager.h"
#include "config/DataPaths.h"
#include "config/Settings.h"
#include "config/SettingsLoader.h"
#include "Dialogs.h"
#include "LeadTableModel.h"
#include "MainWindow.h"
#include "update/UpdateChecker.h"
#include "WindowTestFixture.h"

#include <QFile>
#include <QTest>

// The update check as the main window starts it, against the maker's site on 127.0.0.1 named by the
// [endpoints] override of settings.ini. The "installer" is a harmless script that leaves a marker.
class tst_AboutDialog_Update : public QObject, protected WindowTestFixture
{
    Q_OBJECT

    std::unique_ptr<UpdateSiteServer> m_site;
    // The answer to every question. The hook reads it when the question comes, so it must be set
    // before startMain(); init() puts it back to false, which declines.
    bool m_accept = false;
    // Exit codes the checker asked for; the hook notes them and the test process lives on.
    QList<int> m_exits;

    // Lies in the temporary data folder, so a marker from one test cannot be taken for that of
    // another.
    QString marker() const { return m_data->filePath("installer-ran"); }

    // Gives the same bytes at each call within a test, so a hash from one call fits a script
    // served from another. The single quotes in the script rely on a folder path without a quote
    // in it.
    QByteArray installer() const { return "#!/bin/sh\necho started > '" + marker().toUtf8() + "'\n"; }

    // Call this before startMain(): checkAtStart() expects the address as the site root once the
    // window has started.
    void pointAt(const QString& base)
    {
        ConfigManager::WriteConfig(SettingsLoader::Section_endpoints, "site_base", base,
                                   DataPaths::settingsFile());
    }

    // Builds and loads the main window; answers how its update check ended.
    UpdateChecker::Outcome startMain(std::unique_ptr<MainWindow>& w)
    {
        // The caller owns the window, so it can still be examined after the outcome is known and
        // is destroyed before cleanup() runs.
        w = std::make_unique<MainWindow>();
        w->show();
        // Aborts the whole run, since QVERIFY cannot be used in a function that returns a value.
        if (!QTest::qWaitFor([&] { return w->isLoaded(); }, 10000))
            qFatal("main window did not load");
        // With no checker there is no outcome to read, so Running stands in for it;
        // noSiteRootSkipsTheCheck() therefore also tests that the checker is null.
        if (!w->updateChecker())
            return UpdateChecker::Outcome::Running;
        (void)QTest::qWaitFor(
            [&] { return w->updateChecker()->outcome() != UpdateChecker::Outcome::Running; }, 15000);
        // If the wait above ran out after 15 seconds this is still Running, which fails the
        // caller's comparison.
        return w->updateChecker()->outcome();
    }

private slots:
    void init()
    {
        m_accept = false;
        QVERIFY(setUpWindowTest([this](const DialogRequest&) {
            DialogAnswer a;
            a.accepted = m_accept;
            return a;
        }));
        AppInfo::setSiteRoot(QString());
        Settings::setLanguage("en-US");
        m_site = std::make_unique<UpdateSiteServer>();
        // Port 0 would mean that the server is not listening.
        QVERIFY(m_site->port() != 0);
        m_exits.clear();
        // The real start of the installer; only the end of the process is caught.
        UpdateChecker::SetProcessHooks(nullptr, [this](int code) { m_exits.append(code); });
    }

    void cleanup()
    {
        // The exit hook captures this test object, so it goes before anything else is taken down.
        UpdateChecker::SetProcessHooks(nullptr, nullptr);
        AppInfo::setSiteRoot(QString());
        m_site.reset();
        tearDownWindowTest();
    }

    void noSiteRootSkipsTheCheck()
    {
        std::unique_ptr<MainWindow> w;
        QCOMPARE(startMain(w), UpdateChecker::Outcome::Running);
        QVERIFY(!w->updateChecker());
        QVERIFY(m_asked.isEmpty());
        w->close();
    }

    // The offered versions are measured against the running 5.0.1: 4.0 and 5.0.1 count as up to
    // date, 5.1.0 and 6.0 as newer. Outcomes travel as int, so the table needs no column type for
    // the enum.
    void checkAtStart_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("goodHash");
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("installed");
        using O = UpdateChecker::Outcome;
        // The answer would be yes in both up-to-date rows, so nothing but the missing question
        // keeps the installer from running.
        QTest::newRow("same version") << "5.0.1" << true << false << true << int(O::UpToDate) << 0 << false;
        QTest::newRow("older version") << "4.0" << true << false << true << int(O::UpToDate) << 0 << false;
        QTest::newRow("newer, declined")
            << "5.1.0" << true << false << false << int(O::Declined) << 1 << false;
        QTest::newRow("newer, accepted") << "5.1.0" << true << false << true << int(O::Started) << 1 << true;
        // One question is expected although the outcome is Failed: the user agrees first, and the
        // hash is found wrong after that.
        QTest::newRow("newer, hash mismatch")
            << "5.1.0" << false << false << true << int(O::Failed) << 1 << false;
        // A mandatory update can still be declined, and the window stays usable.
        QTest::newRow("mandatory, declined")
            << "6.0" << true << true << false << int(O::Declined) << 1 << false;
        QTest::newRow("mandatory, accepted") << "6.0" << true << true << true << int(O::Started) << 1 << true;
    }

    void checkAtStart()
    {
        QFETCH(QString, version);
        QFETCH(bool, goodHash);
        QFETCH(bool, mandatory);
        QFETCH(bool, accept);
        QFETCH(int, outcome);
        QFETCH(int, asked);
        QFETCH(bool, installed);
        const QByteArray script = installer();
        // For the mismatch row the manifest carries the hash of the script with "tampered"
        // appended, while the site delivers the script without it.
        m_site->set(UpdateSiteServer::ManifestPath,
                    m_site->manifest(version,
                                     UpdateSiteServer::sha256(goodHash ? script : script + "tampered"),
                                     mandatory));
        m_site->set(UpdateSiteServer::InstallerPath, script);
        pointAt(m_site->base());
        m_accept = accept;

        std::unique_ptr<MainWindow> w;
        QCOMPARE(int(startMain(w)), outcome);
        QCOMPARE(AppInfo::siteRoot(), m_site->base());
        QCOMPARE(m_asked.size(), asked);
        if (asked) {
            const DialogRequest& r = m_asked.first();
            QCOMPARE(r.kind, DialogRequest::Kind::Confirm);
            QCOMPARE(r.title, QString("Trevasko"));
            QVERIFY2(r.text.contains(version) && r.text.contains("5.0.1") &&
                         r.text.contains("Faster exports."),
                     qPrintable(r.text));
        }
        if (installed) {
            // The script is a process of its own and may finish after the outcome is set, so its
            // marker is polled for up to five seconds.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 5000);
            QCOMPARE(m_exits, QList<int>{0});
        } else {
            QTest::qWait(200); // a started script would have left its marker by now
            QVERIFY(!QFile::exists(marker()));
            QVERIFY(m_exits.isEmpty());
            // Only a declined update must leave the installer unrequested; the mismatch row was
            // accepted, so its download is not ruled out.
            if (asked && !accept)
                QCOMPARE(m_site->hits(UpdateSiteServer::InstallerPath), 0);
        }
        QVERIFY(w->isLoaded());
        w->close();
    }

    // The same local site as the built-in root rather than the user's override: plain HTTP is refused.
    void plainHttpRootWithoutTheOverrideIsRefused()
    {
        m_site->set(UpdateSiteServer::ManifestPath,
                    m_site->manifest("6.0", UpdateSiteServer::sha256(installer())));
        m_site->set(UpdateSiteServer::InstallerPath, installer());
        AppInfo::setSiteRoot(m_site->base());
        // Accepts in advance, so that a question asked by mistake would lead on to an install and
        // show up below.
        m_accept = true;
        std::unique_ptr<MainWindow> w;
        QCOMPARE(startMain(w), UpdateChecker::Outcome::Failed);
        QVERIFY(m_asked.isEmpty());
        // Refused before any request: not even the manifest is fetched.
        QCOMPARE(m_site->hits(UpdateSiteServer::ManifestPath), 0);
        QVERIFY(!QFile::exists(marker()));
        QVERIFY(m_exits.isEmpty());
        w->close();
    }

    void questionInChinese()
    {
        m_site->set(UpdateSiteServer::ManifestPath,
                    m_site->manifest("6.0", UpdateSiteServer::sha256(installer()), true));
        m_site->set(UpdateSiteServer::InstallerPath, installer());
        pointAt(m_site->base());
        // Written to the file before the window starts, so the start has to pick up the language
        // in place of the en-US set in init().
        ConfigManager::WriteConfig(SettingsLoader::Section_FormSetting, "langselectvalue", "zh-CN",
                                   DataPaths::settingsFile());
        std::unique_ptr<MainWindow> w;
        // m_accept is still false from init(), hence Declined and no request for the installer.
        QCOMPARE(startMain(w), UpdateChecker::Outcome::Declined);
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked.first().kind, DialogRequest::Kind::Confirm);
        QVERIFY2(m_asked.first().text.contains(QStringLiteral("现在下载并安装吗")),
                 qPrintable(m_asked.first().text));
        QCOMPARE(m_asked.first().okText, QStringLiteral("更新"));
        QCOMPARE(m_site->hits(UpdateSiteServer::InstallerPath), 0);
        w->close();
    }

    // A failed connection must not bother the user: no question is asked, the window loads and its
    // loading display is gone.
    void noServerIsSilent()
    {
        pointAt(QStringLiteral("http://127.0.0.1:%1").arg(UpdateSiteServer::closedPort()));
        std::unique_ptr<MainWindow> w;
        QCOMPARE(startMain(w), UpdateChecker::Outcome::Failed);
        QVERIFY(m_asked.isEmpty());
        QVERIFY(w->isLoaded());
        QVERIFY(!w->isLoadingShown());
        w->close();
    }
};

QTEST_MAIN(tst_AboutDialog_Update)
#include "tst_AboutDialog_Update.moc"
