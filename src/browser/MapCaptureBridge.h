#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QWebEnginePage;

// The page-to-program end of the capture. A main-world hook wraps XMLHttpRequest and fetch and
// hands each finished result response to the isolated world as a DOM event; only that world holds
// the web channel and calls capture(). Bodies count only while the page is on the map site.
class MapCaptureBridge : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Name of this object on the web channel.
    static QString ChannelName() { return QStringLiteral("mapCapture"); }
    // The DOM event that carries a body from the main world to the isolated one.
    static QString EventName() { return QStringLiteral("trevasko-map-response"); }
    // Document-creation script of the main world: the XMLHttpRequest and fetch wrappers.
    static QString HookScript();
    // Document-creation script of the isolated world: the channel client and the relay to C++.
    static QString RelayScript();

    // http(s) on the host of the map base address or one of its subdomains.
    static bool IsMapSiteAddress(const QUrl& url);

    // The page whose top-level address decides whether capture is open.
    void setPage(QWebEnginePage* page) { m_page = page; }
    // The response-queue channel of this map browser (several may search at once).
    void setChannel(int channel) { m_channel = channel; }

    // Bodies refused so far (figures and tests).
    qint64 refusedCount() const { return m_refused; }

public slots:
    // Only marker addresses on the map site, from a page on the map site, within the body cap.
    void capture(const QString& url, const QString& body);
    // The relay keeps bodies too large to take off the channel and reports their size only.
    void oversized(const QString& url, double characters);

signals:
    void captured(const QString& url);

private:
    void refuse(const QString& why);

    QPointer<QWebEnginePage> m_page;
    int m_channel = 0;
    qint64 m_refused = 0;
    int m_refusedInRow = 0;
};
