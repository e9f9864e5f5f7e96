#pragma once

#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

// A page whose sites cannot reach the user or the machine: every JavaScript dialog is answered at
// once with its default answer and no window, permission requests are denied, file choosers
// return nothing. With WebOnly, the main frame also goes only to http(s) addresses.
class GuardedPage : public QWebEnginePage
{
    Q_OBJECT
public:
    enum class Navigation
    {
        Any,    // the map browser: the address bar may go anywhere
        WebOnly // the website browsers
    };

    GuardedPage(QWebEngineProfile* profile, Navigation navigation, QObject* parent = nullptr);

    // http or https with a host.
    static bool IsWebAddress(const QUrl& url);
    // Cancels every download the profile's pages start. Once per profile.
    static void GuardProfile(QWebEngineProfile* profile);

    // What the page asked for and was answered without the user (tests and figures).
    int dialogsAnswered() const { return m_dialogs; }
    int permissionsDenied() const { return m_denied; }
    int fileChoosersRefused() const { return m_choosers; }
    int navigationsRefused() const { return m_refused; }

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    Navigation m_navigation;
    int m_dialogs = 0;
    int m_denied = 0;
    int m_choosers = 0;
    int m_refused = 0;
};
