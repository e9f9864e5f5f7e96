/*
 * Prepares, starts and shuts down the browser engine, and empties its cache folder on request.
 * Starting sets the engine's environment, checks that its files are on disk and then creates the
 * shared profile, which is what launches the engine. That order matters, because the engine reads
 * its environment as it starts. The file-level state is shared by these steps: the profile is made
 * once on first use, and Shutdown deletes it once the browsers are gone.
 */
#include "WebEngineSetup.h"

#include "common/Diag.h"
#include "common/OrnUtils.h"
#include "config/AppInfo.h"
#include "config/ConfigManager.h"
#include "config/DataPaths.h"
#include "config/Settings.h"
#include "config/SettingsLoader.h"
#include "GuardedPage.h"
#include "platform/Platform.h"
#include "webmine/UserAgentManager.h"

#include <cstdlib>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QWebEngineProfile>

namespace {
// Neither flag goes back to false once set, so the engine is started and shut down at most once
// per process.
bool s_initialized = false;
bool s_shutDown = false;
// Null until EngineProfile first runs and again after Shutdown; its parent is qApp.
QWebEngineProfile* s_engineProfile = nullptr;

bool runningAsRoot()
{
    return Platform::RunsAsSuperUser();
}
} // namespace

QString WebEngineSetup::CachePath()
{
    return OrnUtils::GetAppDataFullPathByFolderName(DataPaths::EngineCacheFolderName);
}

QString WebEngineSetup::AccountsName(int browser)
{
    // The index is 0-based and the folder number 1-based: 0 gives Accounts, 1 gives Accounts_2.
    return browser <= 0 ? QStringLiteral("Accounts") : QStringLiteral("Accounts_%1").arg(browser + 1);
}

QString WebEngineSetup::AccountsRoot(int browser)
{
    const QString cache = CachePath();
    // Without this check an empty cache path would turn into /Accounts at the root of the file
    // system.
    if (cache.isEmpty())
        return {};
    const QString path =
        QDir::cleanPath(QDir::fromNativeSeparators(cache) + QLatin1Char('/') + AccountsName(browser));
    QDir().mkpath(path);
    return path;
}

QString WebEngineSetup::UserAgent()
{
    return UserAgentManager::GetRandomUserAgent(false);
}

QStringList WebEngineSetup::EngineSwitches()
{
    // The switches are later joined with spaces into one environment variable, so no entry may
    // contain a space.
    QStringList s{
        QStringLiteral("--lang=en-US"),
        QStringLiteral("--disable-gpu"),
        // Nothing may leave the machine on the engine's own account: no updates, sync, pings,
        // metrics, safe-browsing look-ups, prefetching or crash uploads.
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-pings"),
        QStringLiteral("--disable-domain-reliability"),
        QStringLiteral("--disable-client-side-phishing-detection"),
        QStringLiteral("--disable-default-apps"),
        QStringLiteral("--disable-breakpad"),
        QStringLiteral("--metrics-recording-only"),
        QStringLiteral("--dns-prefetch-disable"),
        QStringLiteral(
            "--disable-features=AutofillServerCommunication,OptimizationHints,MediaRouter,Translate,"
            "NetworkTimeServiceQuerying,SafeBrowsing"),
    };
    if (runningAsRoot())
        s << QStringLiteral("--no-sandbox"); // Chromium refuses to run sandboxed as root
    return s;
}

void WebEngineSetup::PrepareEngineEnvironment()
{
    // Later calls return here, so changes made to the variables after the first call are left as
    // they are.
    static bool done = false;
    if (done)
        return;
    done = true;
    QStringList flags = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))
                            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Remote debugging would let any local process drive the browsers and read their cookies.
    flags.removeIf([](const QString& f) { return f.startsWith(QLatin1String("--remote-debugging")); });
    // Flags already in the environment are kept, and a switch is added only if that exact text is
    // not there yet.
    for (const QString& f : EngineSwitches())
        if (!flags.contains(f))
            flags << f;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.join(QLatin1Char(' ')).toLocal8Bit());
    if (runningAsRoot())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    // Qt wants this attribute set before the application object exists, so it is set only when
    // there is none yet.
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QStringList WebEngineSetup::MissingEngineParts()
{
    QStringList missing;
    // The variable wins; otherwise a copy next to the program is preferred to the one in Qt's own
    // folder. The last candidate is not tested here, so it is the path named in the message when
    // nothing is found.
    QString process = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_PROCESS_PATH"));
    if (process.isEmpty()) {
#ifdef Q_OS_WIN
        const QString name = QStringLiteral("QtWebEngineProcess.exe");
#else
        const QString name = QStringLiteral("QtWebEngineProcess");
#endif
        const QString besides = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        process = QFileInfo::exists(besides)
                      ? besides
                      : QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QLatin1Char('/') + name;
    }
    const QFileInfo pi(process);
    // A file that exists but may not be executed counts as missing too, since the engine runs it
    // as a separate process.
    if (!pi.exists() || !pi.isExecutable())
        missing << QStringLiteral("browser engine process (%1)").arg(QDir::toNativeSeparators(process));

    QString resources = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_RESOURCES_PATH"));
    if (resources.isEmpty())
        resources = QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/resources");
    const QString pak = resources + QStringLiteral("/qtwebengine_resources.pak");
    if (!QFileInfo::exists(pak))
        missing << QStringLiteral("browser engine resources (%1)").arg(QDir::toNativeSeparators(pak));
    return missing;
}

bool WebEngineSetup::IsInitialized()
{
    // s_initialized stays true after Shutdown, so both flags are needed to tell that the engine is
    // usable.
    return s_initialized && !s_shutDown;
}

bool WebEngineSetup::IsShutDown()
{
    return s_shutDown;
}

void WebEngineSetup::StartWebEngineIfNeeded()
{
    if (s_initialized)
        return;
    PrepareEngineEnvironment();
    // Checked before the first profile is made, so the user gets a message naming the parts
    // instead of a failing engine start.
    const QStringList missing = MissingEngineParts();
    if (!missing.isEmpty()) {
        Diag::Line(QStringLiteral("cef检测到框架缺失,正在启动框架安装程序 ") +
                   missing.join(QStringLiteral("; ")));
#ifdef Q_OS_WIN
        QMessageBox::warning(
            nullptr, QStringLiteral("Component Required"),
            QStringLiteral(
                "This software requires Microsoft Visual C++ Runtime.\nThe installer will start now."));
        RunVcInstaller();
#else
        QMessageBox::warning(
            nullptr, QStringLiteral("Component Required"),
            QStringLiteral("This software requires the Qt WebEngine browser engine, and these parts "
                           "of it are missing:\n%1\nPlease install Qt WebEngine 6 and start the "
                           "program again.")
                .arg(missing.join(QLatin1Char('\n'))));
#endif
        std::exit(0);
    }
    // Creating the first profile starts the engine.
    EngineProfile();
    s_initialized = true;
}

QWebEngineProfile* WebEngineSetup::EngineProfile()
{
    if (s_engineProfile)
        return s_engineProfile;
    PrepareEngineEnvironment();
    const QString cache = CachePath();
    // A profile with a name keeps its data on disk; one created without a name would be off the
    // record and lose its cookies at exit.
    s_engineProfile = new QWebEngineProfile(QStringLiteral("Gmap"), qApp);
    // With no cache folder the profile keeps Qt's default locations.
    if (!cache.isEmpty()) {
        s_engineProfile->setPersistentStoragePath(QDir::fromNativeSeparators(cache));
        s_engineProfile->setCachePath(QDir::fromNativeSeparators(cache));
    }
    s_engineProfile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    s_engineProfile->setHttpUserAgent(UserAgent());
    s_engineProfile->setHttpAcceptLanguage(AcceptLanguage());
    s_engineProfile->setSpellCheckEnabled(false);
    // Done before the pointer is handed out, so no page can use the profile unguarded.
    GuardedPage::GuardProfile(s_engineProfile);
    return s_engineProfile;
}

void WebEngineSetup::Shutdown()
{
    if (s_shutDown)
        return;
    s_shutDown = true;
    // Qt requires the pages of a profile to be deleted before the profile itself, hence the call
    // after the last browser is disposed.
    delete s_engineProfile;
    s_engineProfile = nullptr;
}

void WebEngineSetup::ClearFolderContents(const QString& path)
{
    QDir dir(path);
    // The empty path is tested because QDir would take it for the current directory, whose content
    // would then be deleted.
    if (path.isEmpty() || !dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        // A link to a folder is removed as a link and not entered; following it would delete files
        // outside path.
        if (e.isDir() && !e.isSymLink()) {
            // Depth first, so a locked file only keeps its own folders.
            ClearFolderContents(e.absoluteFilePath());
            // rmdir removes empty folders only, so a folder that still holds a locked file stays.
            QDir().rmdir(e.absoluteFilePath());
        } else {
            QFile::remove(e.absoluteFilePath());
        }
    }
}

void WebEngineSetup::ClearEngineCache()
{
    if (DataPaths::settingsFile().isEmpty())
        DataPaths::Init();
    // Only a stored "1" asks for the wipe (the text itself, not the number it reads as).
    const SettingSpec& spec = Settings::spec(SettingKey::ClearCacheOnStart);
    // If the file has no entry, the loaded setting's value written as text is the default.
    const QString flag =
        ConfigManager::ReadConfig(spec.section, spec.name, QString::number(Settings::clearCacheOnStart()),
                                  spec.readBuffer, DataPaths::settingsFile());
    if (flag != QLatin1String("1"))
        return;
    // Only look for the folder, never create it for the wipe.
    const QString root = OrnUtils::GetAppDataFullPath();
    if (!root.isEmpty())
        ClearFolderContents(QDir::fromNativeSeparators(root) + QLatin1Char('/') +
                            DataPaths::EngineCacheFolderName);
    // Reset even when some entries could not be deleted, so the wipe is tried once per request and
    // not at every start.
    SettingsLoader::WriteClearCacheOnStart(0, DataPaths::settingsFile());
}

#ifdef Q_OS_WIN
void WebEngineSetup::RunVcInstaller()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/VC_redist.x64.exe");
    if (!QFileInfo::exists(path)) {
        QMessageBox::warning(
            nullptr, AppInfo::displayName(),
            QStringLiteral("VC_redist.x64.exe is missing, please contact technical support."));
        std::exit(0);
    }
    QString why;
    // This branch only reports why the installer did not start; StartWebEngineIfNeeded ends the
    // process after the return either way.
    if (!Platform::StartElevated(path, &why))
        QMessageBox::critical(nullptr, AppInfo::displayName(),
                              QStringLiteral("VC_redist Install ERROR：") + why);
}
#endif
