#include "GuardedPage.h"

#include "BrowserProxy.h"
#include "common/Diag.h"

#include <QCoreApplication>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

namespace {
const char* const kGuardedProperty = "trevaskoGuarded";

// The engine asks before-unload through the confirm hook with this text of its own.
QString beforeUnloadText()
{
    return QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
}
} // namespace

GuardedPage::GuardedPage(QWebEngineProfile* profile, Navigation navigation, QObject* parent)
    : QWebEnginePage(profile, parent), m_navigation(navigation)
{
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                ++m_denied;
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    BrowserProxy::Instance().answerLogins(this);
}

bool GuardedPage::IsWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void GuardedPage::GuardProfile(QWebEngineProfile* profile)
{
    if (!profile || profile->property(kGuardedProperty).toBool())
        return;
    profile->setProperty(kGuardedProperty, true);
    QObject::connect(
        profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* d) {
            Diag::Line(QStringLiteral("Download refused: ") + d->url().toDisplayString().left(300));
            d->cancel();
        });
}

void GuardedPage::javaScriptAlert(const QUrl&, const QString&)
{
    ++m_dialogs;
}

bool GuardedPage::javaScriptConfirm(const QUrl&, const QString& msg)
{
    ++m_dialogs;
    // Leaving is always allowed, or a page could hold the browser on itself; any other question
    // gets Cancel.
    return msg == beforeUnloadText();
}

bool GuardedPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*)
{
    ++m_dialogs;
    return false; // as if dismissed: the page gets null, never a text of ours
}

QStringList GuardedPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    ++m_choosers;
    return {};
}

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (m_navigation == Navigation::WebOnly && isMainFrame && !IsWebAddress(url) &&
        url != QUrl(QStringLiteral("about:blank"))) {
        ++m_refused;
        Diag::Line(QStringLiteral("Navigation refused, not an http(s) address: ") +
                   url.toDisplayString().left(300));
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}
