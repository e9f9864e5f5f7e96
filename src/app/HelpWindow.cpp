/*
 * Shows the guide page for the current language from the program's built-in resources. The
 * constructor registers those resources and sets up the browser, and showGuide picks the page each
 * time it is called, so a language change takes effect at the next call.
 */
#include "HelpWindow.h"

#include "common/Lang.h"

#include <mutex>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

static void initHelpWindowResources()
{
    // Stands in a plain function outside any class or namespace, because the macro declares a
    // global symbol.
    Q_INIT_RESOURCE(trevasko_help);
}

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent), m_browser(new QTextBrowser(this))
{
    static std::once_flag once;
    std::call_once(once, initHelpWindowResources);
    setObjectName(QStringLiteral("FormHelp"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinMaxButtonsHint);
    setModal(false);
    // Closing only hides the window, so showGuide can be called on it again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_browser->setObjectName(QStringLiteral("browser_help"));
    // The guide's few outside links go to the desktop's browser; none are followed in here.
    m_browser->setOpenExternalLinks(true);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_browser);
    resize(760, 640);
}

QString HelpWindow::GuideResource(const QString& culture)
{
    return culture == QLatin1String("zh-CN") ? QStringLiteral(":/trevasko/help/guide_zh.html")
                                             : QStringLiteral(":/trevasko/help/guide_en.html");
}

void HelpWindow::showGuide()
{
    setWindowTitle(Lang::T(QStringLiteral("FormHelp.Text"), QStringLiteral("User guide")));
    // Joined, the parts read qrc:/trevasko/help/guide_en.html, the URL form of the resource path.
    m_browser->setSource(QUrl(QStringLiteral("qrc") + GuideResource(Lang::CurrentCulture())));
    show();
    raise();
    activateWindow();
}
