// The main window's settings, filter, about and help commands, and the start of the update check.
#include "AboutDialog.h"
#include "common/Diag.h"
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "config/AppInfo.h"
#include "config/Settings.h"
#include "config/SettingsLoader.h"
#include "Dialogs.h"
#include "FilterDialog.h"
#include "HelpWindow.h"
#include "LangUi.h"
#include "LeadTableView.h"
#include "MainWindow.h"
#include "model/ShownLeads.h"
#include "ProxySetup.h"
#include "SettingsDialog.h"
#include "update/UpdateChecker.h"

#include <mutex>
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>

static void initHelpResources()
{
    Q_INIT_RESOURCE(trevasko_help);
}

namespace {

bool isZh()
{
    return Settings::language() == QLatin1String("zh-CN");
}

// The user guide delivered with the program, copied into the data folder so the browser can open
// it as a file; empty when it cannot be written.
QUrl localGuide()
{
    static std::once_flag once;
    std::call_once(once, initHelpResources);
    const QString name = isZh() ? QStringLiteral("guide_zh.html") : QStringLiteral("guide_en.html");
    const QString folder = OrnUtils::GetAppDataFullPathByFolderName(QStringLiteral("help"));
    if (folder.isEmpty())
        return {};
    const QString target = QDir(folder).filePath(name);
    QFile source(QStringLiteral(":/trevasko/help/") + name);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    const QByteArray page = source.readAll();
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page) != page.size())
        return {};
    out.close();
    return QUrl::fromLocalFile(target);
}

QString T(const char* key, const char* fallback)
{
    return Lang::T(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

QString offerText(const UpdateManifest& m)
{
    QString text = T("Update_available", "Version %1 is available (installed: %2).")
                       .arg(m.version.toString(), AppInfo::version());
    if (!m.changelog.isEmpty())
        text +=
            QStringLiteral("\n\n") + T("Update_whats_new", "What's new:") + QLatin1Char('\n') + m.changelog;
    if (!m.changelogUrl.isEmpty())
        text += QStringLiteral("\n\n") + T("Update_details", "Details: ") + m.changelogUrl.toString();
    text += QStringLiteral("\n\n") +
            (m.mandatory ? T("Update_required", "This update is required. Download and install it now?")
                         : T("Update_ask", "Download and install it now?"));
    return text;
}

} // namespace

// Settings never change under a running task.
void MainWindow::openSettings()
{
    if (isRunning())
        return;
    SettingsDialog form(this);
    LangUi::ApplyToForm(&form);
    if (form.exec() == QDialog::Accepted)
        ProxySetup::Apply();
}

void MainWindow::openFilter()
{
    if (isRunning())
        return;
    FilterDialog form(this);
    // A filter that replaced the shown list shows over the table until it is cleared.
    std::weak_ptr<ShownLeads::List> before = ShownLeads::Current();
    connect(&form, &FilterDialog::filterFinished, this, [this, &form, before]() mutable {
        if (before.lock() == ShownLeads::Current())
            return; // the read failed: the table and its filter line are as they were
        before = ShownLeads::Current();
        const FilterDialog::SearchArgs args = form.CurrentSearchArgs();
        if (FilterDialog::Describe(args).isEmpty())
            m_table->setFilter({});
        else
            m_table->setFilter([args] { return FilterDialog::Describe(args); });
    });
    form.exec();
}

void MainWindow::openAbout()
{
    AboutDialog form(this);
    form.exec();
}

// The maker's help page; without one, the guide delivered with the program. Where the desktop
// cannot open either, the guide shows in a window of its own.
void MainWindow::openHelp()
{
    const QString address = isZh() ? AppInfo::helpUrlZh() : AppInfo::helpUrlEn();
    QUrl url;
    if (!AppInfo::siteRoot().isEmpty() && !address.isEmpty())
        url = QUrl(address);
    if (!url.isValid() || url.isEmpty())
        url = localGuide();
    const auto open =
        OpenWithDesktop ? OpenWithDesktop : [](const QUrl& u) { return QDesktopServices::openUrl(u); };
    if (!url.isEmpty() && open(url))
        return;
    Diag::Line(QStringLiteral("[help] no desktop handler for the guide, showing it in the program"));
    auto* window = findChild<HelpWindow*>(QStringLiteral("FormHelp"), Qt::FindDirectChildrenOnly);
    if (!window)
        window = new HelpWindow(this);
    window->showGuide();
}

void MainWindow::checkForUpdate()
{
    if (m_updateChecker)
        return;
    if (AppInfo::siteRoot().isEmpty()) // no maker's site configured in this build
        return;
    UpdateChecker::Options o;
    o.installedVersion = AppInfo::version();
    o.manifestUrl = QUrl(AppInfo::siteRoot() + AppInfo::updateManifestPath());
    o.downloadDir = OrnUtils::GetAppDataFullPathByFolderName(QStringLiteral("updates"));
    // A local update site only by the user's own [endpoints] override.
    o.loopbackHttp = !SettingsLoader::siteBaseOverride.isEmpty() &&
                     AppInfo::siteRoot() == SettingsLoader::siteBaseOverride;
    o.offer = [this](const UpdateManifest& m) {
        const QString title = AppInfo::displayName();
        return Dialogs::Confirm(this, title, offerText(m), T("Update_button", "Update"),
                                T("Update_later", "Later"), DialogRequest::Icon::Information);
    };
    m_updateChecker = new UpdateChecker(std::move(o), this);
    m_updateChecker->Start();
}
