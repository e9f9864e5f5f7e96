/*
 * Runs the update checker from manifest to installer against a local site, with the question, the
 * installer start and the process exit replaced by recorders. A test publishes a manifest with
 * serve(), sets the user's answer in m_answer and calls check(), which returns the outcome. It
 * then compares what was offered, started and requested. init() makes a new site and download
 * folder and clears the records, since one test object serves all the tests and data rows.
 */
#include "../storage/DiagCapture.h"
#include "update/UpdateChecker.h"
#include "UpdateSiteServer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Lets Qt hold an Outcome in a QVariant, which is how QSignalSpy keeps the arguments of a signal.
Q_DECLARE_METATYPE(UpdateChecker::Outcome)

namespace {

const QByteArray kInstaller = "#!/bin/sh\necho installed\n";

} // namespace

class tst_UpdateChecker : public QObject
{
    Q_OBJECT

    std::unique_ptr<UpdateSiteServer> m_site;
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<UpdateManifest> m_offered;
    bool m_answer = false;
    QStringList m_started;
    QList<int> m_exits;

    // Reads m_site and m_dir, so it can be called only after init(). The callbacks capture this
    // and write to the members, which the tests inspect once check() has returned.
    UpdateChecker::Options options(const QString& manifestUrl = {})
    {
        UpdateChecker::Options o;
        o.installedVersion = "5.0.1";
        o.manifestUrl =
            QUrl(manifestUrl.isEmpty() ? m_site->url(UpdateSiteServer::ManifestPath) : manifestUrl);
        o.downloadDir = m_dir->filePath("updates");
        o.offer = [this](const UpdateManifest& m) {
            m_offered.append(m);
            return m_answer;
        };
        // Records the content of the file and not its path, read at the moment of starting. That
        // proves which bytes would have run, without running them.
        o.startInstaller = [this](const QString& path) {
            QFile f(path);
            m_started.append(f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll())
                                                         : QString("<unreadable>"));
            return true;
        };
        // Only notes the exit code, so the test process lives on after an update has been started.
        o.exitProcess = [this](int code) { m_exits.append(code); };
        o.manifestTimeoutMs = 5000;
        o.downloadTimeoutMs = 5000;
        o.loopbackHttp = true; // the local site stands for an [endpoints] override
        return o;
    }

    UpdateChecker::Outcome check(UpdateChecker::Options o)
    {
        UpdateChecker c(std::move(o));
        // The spy has to exist before Start(), because a check that is refused at once may finish
        // inside that call.
        QSignalSpy done(&c, &UpdateChecker::finished);
        c.Start();
        // wait() waits for a further signal, so calling it after finished had already come would
        // use up the whole time. The 10 seconds equal the two timeouts of 5 seconds together.
        if (done.isEmpty())
            done.wait(10000);
        return c.outcome();
    }

    void serve(const QString& version, const QByteArray& sha, bool mandatory = false)
    {
        m_site->set(UpdateSiteServer::ManifestPath, m_site->manifest(version, sha, mandatory));
        m_site->set(UpdateSiteServer::InstallerPath, kInstaller);
    }

private slots:
    void init()
    {
        m_site = std::make_unique<UpdateSiteServer>();
        QVERIFY(m_site->port() != 0);
        m_dir = std::make_unique<QTemporaryDir>();
        m_offered.clear();
        m_started.clear();
        m_exits.clear();
        m_answer = false;
    }

    void sameOrOlderVersionShowsNothing_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("same") << "5.0.1";
        QTest::newRow("same, shorter") << "5.0.1.0";
        QTest::newRow("older") << "4.12.9";
        QTest::newRow("older minor") << "5.0.0";
    }

    void sameOrOlderVersionShowsNothing()
    {
        QFETCH(QString, version);
        serve(version, UpdateSiteServer::sha256(kInstaller));
        QCOMPARE(check(options()), UpdateChecker::Outcome::UpToDate);
        QVERIFY(m_offered.isEmpty());
        QCOMPARE(m_site->hits(UpdateSiteServer::InstallerPath), 0);
    }

    void newerVersionIsOfferedAndMayBeDeclined()
    {
        // The text begins with the installed 5.0.1, but as numbers the last part is 10 against 1,
        // so it is newer.
        serve("5.0.10", UpdateSiteServer::sha256(kInstaller));
        QCOMPARE(check(options()), UpdateChecker::Outcome::Declined);
        QCOMPARE(m_offered.size(), 1);
        QCOMPARE(m_offered.first().version, QVersionNumber(5, 0, 10));
        QCOMPARE(m_offered.first().changelog, QString("Faster exports."));
        QCOMPARE(m_site->hits(UpdateSiteServer::InstallerPath), 0);
        QVERIFY(m_started.isEmpty());
        QVERIFY(m_exits.isEmpty());
    }

    void acceptedUpdateStartsTheVerifiedInstallerAndEnds()
    {
        serve("5.1.0", UpdateSiteServer::sha256(kInstaller));
        m_answer = true;
        QCOMPARE(check(options()), UpdateChecker::Outcome::Started);
        QCOMPARE(m_started, QStringList{QString::fromLatin1(kInstaller)});
        QCOMPARE(m_exits, QList<int>{0});
        // The file takes its name from the last part of the installer's address.
        const QString path = QDir(m_dir->filePath("updates")).filePath("setup.sh");
        // A downloaded file is not executable by itself on Unix, so the permission must have been
        // added before the start.
        QVERIFY(QFileInfo(path).isExecutable());
    }

    // A mandatory update asks first like any other: no, and nothing is downloaded or started.
    void mandatoryUpdateAsksFirst()
    {
        serve("6.0", UpdateSiteServer::sha256(kInstaller), true);
        m_answer = false;
        QCOMPARE(check(options()), UpdateChecker::Outcome::Declined);
        QCOMPARE(m_offered.size(), 1);
        QVERIFY(m_offered.first().mandatory);
        QCOMPARE(m_site->hits(UpdateSiteServer::InstallerPath), 0);
        QVERIFY(!QDir(m_dir->filePath("updates")).exists("setup.sh"));
        QVERIFY(m_started.isEmpty());
        QVERIFY(m_exits.isEmpty());

        m_offered.clear();
        m_answer = true;
        QCOMPARE(check(options()), UpdateChecker::Outcome::Started);
        QCOMPARE(m_offered.size(), 1);
        // The count covers both checks, so 1 means that the declined one made no download.
        QCOMPARE(m_site->hits(UpdateSiteServer::InstallerPath), 1);
        QCOMPARE(m_started, QStringList{QString::fromLatin1(kInstaller)});
        QCOMPARE(m_exits, QList<int>{0});
    }

    // Without the override, a site on plain HTTP is not asked at all, loopback or not.
    void plainHttpNeedsTheOverride()
    {
        serve("6.0", UpdateSiteServer::sha256(kInstaller));
        m_answer = true;
        UpdateChecker::Options o = options();
        o.loopbackHttp = false;
        DiagCapture diag;
        QCOMPARE(check(std::move(o)), UpdateChecker::Outcome::Failed);
        diag.stop();
        // No hit on the manifest shows that the address was refused before a request was sent.
        QCOMPARE(m_site->hits(UpdateSiteServer::ManifestPath), 0);
        QVERIFY(m_offered.isEmpty());
        QVERIFY(m_started.isEmpty());
        QVERIFY2(diag.text().contains("refused") && diag.text().contains(m_site->base()),
                 qPrintable(diag.text()));
    }

    void hashMismatchIsRefused()
    {
        // A well-formed hash of other data, so the manifest is accepted and the failure comes
        // after the download, when the hashes are compared.
        serve("5.1.0", UpdateSiteServer::sha256("something else"));
        m_answer = true;
        DiagCapture diag;
        QCOMPARE(check(options()), UpdateChecker::Outcome::Failed);
        diag.stop();
        QCOMPARE(m_site->hits(UpdateSiteServer::InstallerPath), 1);
        QVERIFY(m_started.isEmpty());
        QVERIFY(m_exits.isEmpty());
        QVERIFY2(!QFile::exists(QDir(m_dir->filePath("updates")).filePath("setup.sh")),
                 "the download is removed");
        // The text ends in a line break, and without SkipEmptyParts that would count as one more
        // line.
        const QStringList lines = diag.text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("CheckUpdate: ") && lines.first().contains("does not match"),
                 qPrintable(lines.first()));
    }

    // Every failure: one diagnostic line, no question, nothing started.
    void failuresAreSilent_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("no server") << "no server";
        QTest::newRow("manifest missing") << "404";
        QTest::newRow("manifest unreadable") << "garbage";
        QTest::newRow("manifest address not https") << "http manifest";
        QTest::newRow("installer address not https") << "http installer";
        QTest::newRow("installer missing") << "installer 404";
        QTest::newRow("installer too large") << "too large";
        QTest::newRow("redirect away from https") << "redirect";
    }

    void failuresAreSilent()
    {
        QFETCH(QString, failure);
        // Starts from an update that would succeed, with the answer set to yes. Each branch then
        // spoils one thing, so the failure has a single cause.
        serve("5.2", UpdateSiteServer::sha256(kInstaller));
        m_answer = true;
        UpdateChecker::Options o = options();
        if (failure == "no server") {
            o.manifestUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/updater/trevasko/update.xml")
                                     .arg(UpdateSiteServer::closedPort()));
        } else if (failure == "404") {
            m_site->set(UpdateSiteServer::ManifestPath, "gone", QHttpServerResponse::StatusCode::NotFound);
        } else if (failure == "garbage") {
            m_site->set(UpdateSiteServer::ManifestPath, "<html>maintenance</html>");
        } else if (failure == "http manifest") {
            // Names under .invalid are reserved and do not resolve, so no outside host is
            // contacted even if the check on the scheme were lost.
            o.manifestUrl = QUrl("http://updates.example.invalid/updater/trevasko/update.xml");
        } else if (failure == "http installer") {
            m_site->set(UpdateSiteServer::ManifestPath,
                        m_site->manifest("5.2", UpdateSiteServer::sha256(kInstaller), false,
                                         "http://downloads.example.invalid/setup.sh"));
        } else if (failure == "installer 404") {
            m_site->set(UpdateSiteServer::InstallerPath, {}, QHttpServerResponse::StatusCode::NotFound);
        } else if (failure == "too large") {
            // The installer is 25 bytes long, well over this limit of 8.
            o.maxInstallerBytes = 8;
        } else if (failure == "redirect") {
            // The manifest names the redirect path, and that path answers 302 with the installer's
            // plain HTTP address.
            m_site->set(UpdateSiteServer::ManifestPath,
                        m_site->manifest("5.2", UpdateSiteServer::sha256(kInstaller), false,
                                         m_site->url(UpdateSiteServer::RedirectPath)));
            m_site->set(UpdateSiteServer::RedirectPath, {}, QHttpServerResponse::StatusCode::Found,
                        m_site->url(UpdateSiteServer::InstallerPath).toLatin1());
        }
        DiagCapture diag;
        QCOMPARE(check(o), UpdateChecker::Outcome::Failed);
        diag.stop();
        QVERIFY(m_started.isEmpty());
        QVERIFY(m_exits.isEmpty());
        const QStringList lines = diag.text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("CheckUpdate: "), qPrintable(lines.first()));
        // The redirect must be refused and not followed, so its target has no hits.
        if (failure == "redirect")
            QCOMPARE(m_site->hits(UpdateSiteServer::InstallerPath), 0);
        // The space matters: it picks "http manifest" and "http installer", whose diagnostic line
        // must mention https.
        if (failure.startsWith("http "))
            QVERIFY2(lines.first().contains("https"), qPrintable(lines.first()));
        // The installer's address is judged when the manifest is read, before the user is asked.
        if (failure == "http installer")
            QVERIFY(m_offered.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_UpdateChecker)
#include "tst_UpdateChecker.moc"
