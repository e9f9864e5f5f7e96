#pragma once

#include <QObject>
#include <QString>

// The page-to-program end of the capture: the script injected into the map page calls capture()
// through the web channel with each finished result response.
class MapCaptureBridge : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Name of this object on the web channel.
    static QString ChannelName() { return QStringLiteral("mapCapture"); }
    // The document-creation script: the channel client plus the XMLHttpRequest and fetch wrappers.
    static QString CaptureScript();

    // Bodies handed over so far (figures and tests).
    qint64 capturedCount() const { return m_captured; }

public slots:
    // The page may call this with anything; only marker addresses are taken.
    void capture(const QString& url, const QString& body);

signals:
    void captured(const QString& url);

private:
    qint64 m_captured = 0;
};
