#pragma once

#include <QString>
#include <QStringList>

class QWebEngineProfile;

// Start-up and shut-down of the embedded browser engine (Qt WebEngine), its cache folder and the
// deferred wipe of that folder.
class WebEngineSetup
{
public:
    // <data folder>/Gmap_Cache, created if missing.
    static QString CachePath();
    // <cache>/Accounts: the map browser's own profile; <cache>/Accounts_N for map browser N (2..4)
    // when several search at once, so their cookies and consent answers stay apart.
    static QString AccountsRoot(int browser = 0);
    // The profile name of map browser `browser` (0-based): "Accounts", "Accounts_2", ...
    static QString AccountsName(int browser = 0);

    // The identity every browser of the program presents (entry 0 of the identity pool).
    static QString UserAgent();
    static QString AcceptLanguage() { return QStringLiteral("en-US,en;q=0.9"); }

    // Engine switches and environment; must run before the first profile or page exists. Idempotent.
    static void PrepareEngineEnvironment();
    static QStringList EngineSwitches();

    // What the engine needs on disk that is not there; empty when it can start.
    static QStringList MissingEngineParts();

    static bool IsInitialized();
    // Starts the engine unless started. When it cannot start: a warning naming what is missing,
    // then the process ends with code 0 (on Windows the runtime installer is offered first).
    static void StartWebEngineIfNeeded();
    // Deletes the cache folder's content when settings.ini asks for it ([systemcef] delcache=1);
    // locked entries are skipped; the flag is reset in every case.
    static void ClearEngineCache();
    // Deletes every file and folder inside path; entries that cannot be deleted are skipped.
    static void ClearFolderContents(const QString& path);

    // The engine-wide profile (cache and cookies in Gmap_Cache) for the browsers other than the map's.
    static QWebEngineProfile* EngineProfile();

    // After every browser has been disposed.
    static void Shutdown();
    static bool IsShutDown();

#ifdef Q_OS_WIN
    static void RunVcInstaller();
#endif
};
