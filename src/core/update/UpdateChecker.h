#pragma once

#include "UpdateManifest.h"

#include <functional>
#include <QObject>
#include <QString>
#include <QUrl>

// The background update check: fetches the manifest off the UI thread, compares its version with
// the installed one, asks about a newer one (a mandatory one too), and only on a yes downloads its
// installer and starts it after the download's SHA-256 matches the manifest; then the process ends
// with code 0. Every failure is one diagnostic line and nothing else.
class UpdateChecker : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        Running,
        UpToDate, // same or older version: nothing shown
        Declined, // offered, the user said no
        Started,  // installer verified and started
        Failed,   // any failure, silent
    };

    using StartInstaller = std::function<bool(const QString& path)>;
    using ExitProcess = std::function<void(int code)>;

    struct Options
    {
        QString installedVersion;
        QUrl manifestUrl;
        QString downloadDir;
        // Called on the UI thread with a newer version; true = go ahead. Nothing is downloaded
        // without a yes, also for a mandatory update; none set = no.
        std::function<bool(const UpdateManifest&)> offer;
        // The site root comes from the [endpoints] override: plain HTTP to a loopback host is then
        // taken for the manifest and the installer. Otherwise both must be HTTPS.
        bool loopbackHttp = false;
        StartInstaller startInstaller; // empty: the process-wide one (see SetProcessHooks)
        ExitProcess exitProcess;       // empty: the process-wide one
        int manifestTimeoutMs = 10000; // short: a pending fetch holds up the end of the process
        int downloadTimeoutMs = 30 * 60 * 1000;
        qint64 maxInstallerBytes = qint64(1) << 30;
    };

    explicit UpdateChecker(Options options, QObject* parent = nullptr);

    // Starts the check; returns at once. Runs once.
    void Start();
    Outcome outcome() const { return m_outcome; }

    // The process-wide ways to start an installer and to end the process; null restores the real
    // ones (QProcess::startDetached; an immediate end without the closing sequence).
    static void SetProcessHooks(StartInstaller start, ExitProcess exit);

signals:
    void finished(UpdateChecker::Outcome outcome);

private:
    void onManifest(const QByteArray& body, const QString& error);
    void onDownloaded(const QString& path, const QString& error);
    void finish(Outcome outcome, const QString& diagnostic = {});

    Options m_options;
    UpdateManifest m_manifest;
    Outcome m_outcome = Outcome::Running;
    bool m_started = false;
};
