/*
 * Reads the proxy settings, hands them to the page fetcher and the browsers, and keeps a status
 * label in step. Apply() and BrowserProxy's proxyChanged both end in show(), which works on the
 * one label and the last problem text held here. A problem outranks the proxy in use; with
 * neither, the label is hidden.
 */
#include "ProxySetup.h"

#include "BrowserProxy.h"
#include "common/Diag.h"
#include "common/Lang.h"
#include "config/ProxyConfig.h"
#include "webmine/HttpClient.h"

#include <QLabel>
#include <QPointer>

namespace {

QPointer<QLabel> s_label;
QString s_problem;

void show(const QString& shown)
{
    // Apply() may run before the label is made; s_problem keeps the reason until
    // CreateStatusLabel() calls show().
    if (!s_label)
        return;
    const QString text =
        !s_problem.isEmpty() ? s_problem
        : shown.isEmpty()    ? QString()
                          : Lang::T(QStringLiteral("Proxy_status"), QStringLiteral("Proxy: %1")).arg(shown);
    s_label->setText(text);
    s_label->setVisible(!text.isEmpty());
}

} // namespace

QString ProxySetup::Apply()
{
    QString error;
    const ProxyConfig config = ProxyConfig::FromSettings(&error);
    s_problem = error;
    if (!error.isEmpty())
        Diag::Line(QStringLiteral("Proxy settings not used: ") + error);
    HttpClient::SetProxies(config.any() && config.forMining ? std::make_shared<ProxyRotation>(config.proxies)
                                                            : nullptr,
                           config.user, config.password);
    std::optional<ProxyEndpoint> browsers;
    // The fetcher rotates through the whole list; the browsers take its first entry, even when
    // only mining asks for a proxy.
    if (config.any() && (config.forMap || config.forMining))
        browsers = config.proxies.first();
    BrowserProxy::Instance().use(browsers, config.user, config.password);
    show(browsers ? browsers->shown() : QString());
    return error;
}

QLabel* ProxySetup::CreateStatusLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("label_proxy_status"));
    label->setVisible(false);
    s_label = label;
    QObject::connect(&BrowserProxy::Instance(), &BrowserProxy::proxyChanged, label,
                     [](const QString& s) { show(s); });
    QObject::connect(&BrowserProxy::Instance(), &BrowserProxy::loginRefused, label,
                     [label](const QString& message) {
                         label->setText(message);
                         label->setVisible(true);
                     });
    // A proxy set before this label existed sent its signal without it, so the state is fetched
    // once.
    const auto current = BrowserProxy::Instance().current();
    show(current ? current->shown() : QString());
    return label;
}
