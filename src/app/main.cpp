// Program entry: single instance, start-up order, last-resort guard.
#include "common/Diag.h"
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "config/AppInfo.h"
#include "config/DataPaths.h"
#include "config/Settings.h"
#include "config/SettingsLoader.h"
#include "Dialogs.h"
#include "LangUi.h"
#include "MainWindow.h"
#include "SingleInstanceLock.h"
#include "storage/DatabaseKey.h"
#include "TrevaskoApplication.h"
#include "WebEngineSetup.h"

#include <exception>
#include <QDir>

// Returns 1 when the lock file cannot be opened or an exception ends the run, 0 when another copy
// already holds the lock, and otherwise the exit code of the event loop. Everything that touches
// the database key, the web engine or the main window comes after the lock is held.
int main(int argc, char** argv)
{
    WebEngineSetup::PrepareEngineEnvironment();
    TrevaskoApplication app(argc, argv);
    TrevaskoApplication::setApplicationName(AppInfo::productName());
    TrevaskoApplication::setOrganizationName(AppInfo::companyName());
    TrevaskoApplication::setApplicationVersion(AppInfo::version());
    TrevaskoApplication::setWindowIcon(QIcon(QStringLiteral(":/trevasko/icons/trevasko.svg")));

    // Has to precede the settings read below, which asks DataPaths for its file.
    DataPaths::Init();
    // Diagnostic lines go to the log file of the data folder; the terminal gets them on request.
    Diag::SetTerminal(TrevaskoApplication::arguments().contains(QStringLiteral("--verbose")));
    Diag::OpenLogFile(OrnUtils::GetAppDataFullPathByFileName(QStringLiteral("trevasko.log")));
    // The chosen language before anything is said, the second-start message included.
    SettingsLoader::Read(SettingKey::Language, DataPaths::settingsFile());
    (void)LangUi::LoadLanguage(Settings::language());

    // The name is derived from a path in the data folder, and the same name serves both for asking
    // a running copy and for listening later, so the two sides must keep using this one value.
    const QString channelName = RunningCopyChannel::ServerName(
        OrnUtils::GetAppDataFullPathByFileName(QStringLiteral("trevasko.sock")));
    // The system drops the lock when this process ends, however it ends.
    SingleInstanceLock instance(OrnUtils::GetAppDataFullPathByFileName(QStringLiteral("trevasko.lock")));
    // A failed TryAcquire has two meanings, told apart by OpenError: with a text the file could
    // not be opened, without one another process holds the lock and the IsHeld check below deals
    // with it.
    if (!instance.TryAcquire() && !instance.OpenError().isEmpty()) {
        // Not another copy: the data folder cannot be written, and without the lock two copies could
        // share one database.
        Diag::Line(QStringLiteral("The lock file %1 cannot be opened: %2")
                       .arg(instance.Path(), instance.OpenError()));
        Dialogs::Message(
            nullptr, Lang::T(QStringLiteral("MesageTip_info"), QStringLiteral("Information")),
            Lang::T(QStringLiteral("App_lock_failed"),
                    QStringLiteral("The program cannot start: its lock file %1 cannot be opened (%2)."))
                .arg(QDir::toNativeSeparators(instance.Path()), instance.OpenError()),
            DialogRequest::Icon::Error, Lang::T(QStringLiteral("MesageButton_OK"), QStringLiteral("OK")));
        return 1;
    }
    if (!instance.IsHeld()) {
        const bool shown = RunningCopyChannel::AskToShow(channelName);
        const QString text =
            Lang::T(QStringLiteral("App_already_running"),
                    QStringLiteral("The program is already running; its window is now in front."));
        Diag::Line(QStringLiteral("The program is already running") +
                   (shown ? QStringLiteral("; its window was brought to the front: ")
                          : QStringLiteral("; it did not answer: ")) +
                   text);
        Dialogs::Message(nullptr, Lang::T(QStringLiteral("MesageTip_info"), QStringLiteral("Information")),
                         text, DialogRequest::Icon::Information,
                         Lang::T(QStringLiteral("MesageButton_OK"), QStringLiteral("OK")));
        return 0;
    }

    int rc = 0;
    // By the time a handler runs, unwinding has already destroyed the channel and the window, so
    // the fatal message cannot rely on either.
    try {
        WebEngineSetup::ClearEngineCache();
        WebEngineSetup::StartWebEngineIfNeeded();
        DatabaseKey::EnsureLoaded();
        MainWindow w;
        // Declared after the window and therefore destroyed before it, so no show request can
        // arrive for a window that is gone.
        RunningCopyChannel channel(channelName);
        QObject::connect(&channel, &RunningCopyChannel::showRequested, &w, [&w] {
            // Only the minimized bit is taken out, so a maximized window comes back maximized:
            // state 3 (minimized and maximized) becomes 2, then 10 with the active bit.
            w.setWindowState((w.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            w.show();
            w.raise();
            w.activateWindow();
        });
        // Listening starts once the handler is connected; the other way round, an early request
        // could be emitted with nobody to receive it.
        channel.Listen();
        w.show();
        rc = TrevaskoApplication::exec();
    } catch (const std::exception& e) {
        TrevaskoApplication::ShowFatal(QString::fromLocal8Bit(e.what()));
        rc = 1;
    } catch (...) {
        TrevaskoApplication::ShowFatal(
            Lang::T(QStringLiteral("App_unknown_error"), QStringLiteral("unknown error")));
        rc = 1;
    }
    // The window and channel went out of scope with the try block, so the next copy can take the
    // lock only after they have been torn down.
    instance.Release();
    return rc;
}
