// Program entry: single instance, start-up order, last-resort guard.
#include "common/Diag.h"
#include "common/OrnUtils.h"
#include "config/AppInfo.h"
#include "config/DataPaths.h"
#include "Dialogs.h"
#include "MainWindow.h"
#include "SingleInstanceLock.h"
#include "storage/DatabaseKey.h"
#include "TrevaskoApplication.h"
#include "WebEngineSetup.h"

#include <exception>

int main(int argc, char** argv)
{
    WebEngineSetup::PrepareEngineEnvironment();
    TrevaskoApplication app(argc, argv);
    TrevaskoApplication::setApplicationName(AppInfo::productName());
    TrevaskoApplication::setOrganizationName(AppInfo::companyName());
    TrevaskoApplication::setApplicationVersion(AppInfo::version());
    TrevaskoApplication::setWindowIcon(QIcon(QStringLiteral(":/trevasko/icons/trevasko.svg")));

    DataPaths::Init();
    // The system drops the lock when this process ends, however it ends.
    SingleInstanceLock instance(OrnUtils::GetAppDataFullPathByFileName(QStringLiteral("trevasko.lock")));
    if (!instance.TryAcquire()) {
        Diag::Line(QStringLiteral("The program is already running"));
        Dialogs::Message(nullptr, QStringLiteral("Tip"), QStringLiteral("The program is already running"),
                         DialogRequest::Icon::Information, QStringLiteral(" OK "));
        return 0;
    }

    int rc = 0;
    try {
        WebEngineSetup::ClearEngineCache();
        WebEngineSetup::StartWebEngineIfNeeded();
        DatabaseKey::EnsureLoaded();
        MainWindow w;
        w.show();
        rc = TrevaskoApplication::exec();
    } catch (const std::exception& e) {
        TrevaskoApplication::ShowFatal(QString::fromLocal8Bit(e.what()));
        rc = 1;
    } catch (...) {
        TrevaskoApplication::ShowFatal(QStringLiteral("unknown error"));
        rc = 1;
    }
    instance.Release();
    return rc;
}
