/*
 * Drives one update check as a chain of steps on the checker's thread: Start fetches the manifest,
 * onManifest compares versions and asks, onDownloaded starts the installer. The two transfers
 * block, so runThenOnThread moves them to the thread pool and brings their result back as a
 * Fetched. The work given to the pool holds copies of the options and the manifest and touches no
 * member. Whichever step ends the check calls finish, which records the outcome and signals it.
 */
#include "UpdateChecker.h"

#include "common/Diag.h"
#include "UpdateTransfer.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Guards s_start and s_exit. onDownloaded copies them under the lock and calls them outside it, so
// a hook may call SetProcessHooks without a deadlock.
std::mutex s_hookMutex;
UpdateChecker::StartInstaller s_start;
UpdateChecker::ExitProcess s_exit;

bool startDetached(const QString& path)
{
    // True says only that the process was launched, not that the installation succeeded.
    return QProcess::startDetached(path, {}, QFileInfo(path).absolutePath());
}

void endNow(int code)
{
    // The installer replaces the program; the closing sequence must not run.
    std::fflush(stdout);
    // _Exit runs no destructors and no atexit handlers, and need not flush stdio, hence the flush
    // before it.
    std::_Exit(code);
}

// A file name made only of safe characters, from the last part of the installer's address.
QString installerFileName(const QUrl& url)
{
    // Path separators, spaces and brackets are dropped, so the name cannot lead out of the
    // download folder: "My Setup(1).exe" becomes "MySetup1.exe".
    QString name;
    for (QChar c : url.fileName())
        if (c.isLetterOrNumber() && c.unicode() < 128)
            name.append(c);
        else if (c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_'))
            name.append(c);
    // Without leading dots the file is not hidden on Unix, and ".." shrinks to nothing and takes
    // the fallback name.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("trevasko-setup") : name;
}

// Runs work on the global thread pool, then done on the context's thread. The watcher is a child
// of the context: if the context is destroyed first, done is not called, so it may capture the
// context. The work still runs to its end, so it must not refer to the context.
template <typename T, typename Work, typename Done>
void runThenOnThread(QObject* context, Work work, Done done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done] {
        done(watcher->result());
        watcher->deleteLater();
    });
    // Set after the connection, or a future that finishes at once could signal before anyone
    // listens.
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

// An empty error means success. The installer download leaves body empty, since its bytes go to a
// file.
struct Fetched
{
    QByteArray body;
    QString error;
};

} // namespace

void UpdateChecker::SetProcessHooks(StartInstaller start, ExitProcess exit)
{
    std::lock_guard lock(s_hookMutex);
    s_start = std::move(start);
    s_exit = std::move(exit);
}

UpdateChecker::UpdateChecker(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
}

void UpdateChecker::Start()
{
    // A second call does nothing, even after the first check has ended; another check needs
    // another checker.
    if (m_started)
        return;
    m_started = true;
    const QUrl url = m_options.manifestUrl;
    const bool loopbackHttp = m_options.loopbackHttp;
    // This refusal emits finished before Start returns, so receivers must be connected beforehand.
    if (!UpdateManifest::IsAllowedSource(url, loopbackHttp)) {
        finish(Outcome::Failed,
               QStringLiteral("manifest address refused, it is not https: ") + url.toDisplayString());
        return;
    }
    const int timeout = m_options.manifestTimeoutMs;
    runThenOnThread<Fetched>(
        this,
        [url, timeout, loopbackHttp] {
            Fetched f;
            UpdateTransfer::Fetch(url, UpdateManifest::MaxBytes, timeout, &f.body, &f.error, loopbackHttp);
            return f;
        },
        [this](const Fetched& f) { onManifest(f.body, f.error); });
}

void UpdateChecker::onManifest(const QByteArray& body, const QString& error)
{
    if (!error.isEmpty()) {
        finish(Outcome::Failed, QStringLiteral("manifest not fetched: ") + error);
        return;
    }
    QString why;
    const auto manifest = UpdateManifest::Parse(body, &why, m_options.loopbackHttp);
    if (!manifest) {
        finish(Outcome::Failed, QStringLiteral("manifest not read: ") + why);
        return;
    }
    const QVersionNumber installed = QVersionNumber::fromString(m_options.installedVersion);
    // Trailing zeros do not make a version newer: 5.0.1.0 is 5.0.1.
    if (QVersionNumber::compare(manifest->version.normalized(), installed.normalized()) <= 0) {
        finish(Outcome::UpToDate);
        return;
    }
    m_manifest = *manifest;
    // A mandatory update is asked about too: downloading and starting a program needs a yes.
    const bool goAhead = m_options.offer ? m_options.offer(m_manifest) : false;
    if (!goAhead) {
        finish(Outcome::Declined);
        return;
    }
    if (!QDir().mkpath(m_options.downloadDir)) {
        finish(Outcome::Failed, QStringLiteral("download folder not created: ") + m_options.downloadDir);
        return;
    }
    const QString path = QDir(m_options.downloadDir).filePath(installerFileName(m_manifest.url));
    const UpdateManifest m = m_manifest;
    const int timeout = m_options.downloadTimeoutMs;
    const qint64 cap = m_options.maxInstallerBytes;
    const bool loopbackHttp = m_options.loopbackHttp;
    runThenOnThread<Fetched>(
        this,
        [m, path, timeout, cap, loopbackHttp] {
            Fetched f;
            QByteArray sha;
            if (!UpdateTransfer::Download(m.url, path, cap, timeout, &sha, &f.error, loopbackHttp))
                return f;
            // Both sides are lower-case hex, from Parse and from toHex, so a plain byte comparison
            // is enough. A file that does not match is deleted before the error goes back.
            if (sha != m.sha256) {
                QFile::remove(path);
                f.error =
                    QStringLiteral("SHA-256 of the download (%1) does not match the manifest (%2); refused")
                        .arg(QString::fromLatin1(sha), QString::fromLatin1(m.sha256));
            }
            return f;
        },
        [this, path](const Fetched& f) { onDownloaded(path, f.error); });
}

void UpdateChecker::onDownloaded(const QString& path, const QString& error)
{
    if (!error.isEmpty()) {
        finish(Outcome::Failed, QStringLiteral("installer not used: ") + error);
        return;
    }
    // A newly written file has no execute bit on Unix, and startDetached needs one.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Each hook is looked up in three places: this checker's options, the process-wide hook, then
    // the built-in function.
    StartInstaller start = m_options.startInstaller;
    ExitProcess exit = m_options.exitProcess;
    {
        std::lock_guard lock(s_hookMutex);
        if (!start)
            start = s_start;
        if (!exit)
            exit = s_exit;
    }
    if (!start)
        start = startDetached;
    if (!exit)
        exit = endNow;
    if (!start(path)) {
        finish(Outcome::Failed, QStringLiteral("installer did not start: ") + path);
        return;
    }
    // Signalled before the exit, because endNow does not return. Only directly connected slots run
    // in time; a queued one would wait for an event loop that is gone.
    finish(Outcome::Started, QStringLiteral("installer started: ") + path);
    exit(0);
}

// The outcome is stored before the signal, so a slot that calls outcome() sees the final value.
// UpToDate and Declined pass no diagnostic and so log nothing.
void UpdateChecker::finish(Outcome outcome, const QString& diagnostic)
{
    m_outcome = outcome;
    if (!diagnostic.isEmpty())
        Diag::Line(QStringLiteral("CheckUpdate: ") + diagnostic);
    emit finished(outcome);
}
