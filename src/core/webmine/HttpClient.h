#pragma once

#include "config/ProxyConfig.h"
#include "webmine/FetchFailure.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stop_token>

// The one HTTP client of the process: libcurl easy transfers over a share handle that holds the cookie
// jar, the DNS cache, TLS sessions and pooled connections for every request, from any thread.
class HttpClient
{
public:
    static constexpr int MaxRedirects = 50;
    static constexpr int DefaultOverallLimitMs = 30000;
    // A body above this counts as a failed fetch, so a site that streams without end cannot exhaust memory.
    static constexpr qint64 DefaultMaxBodyBytes = 8 * 1024 * 1024;

    struct Response
    {
        bool ok = false; // transfer completed (any status)
        long status = 0;
        QByteArray contentType;
        QByteArray body;
        QString error;
        // Why the transfer failed (None when it completed, or when it was stopped).
        FetchFailure failure = FetchFailure::None;
        bool cancelled = false; // a stop request ended it
        QString proxy;          // the proxy it went through (ProxyEndpoint::shown()), empty when direct
        bool proxyRefusedLogin = false; // the proxy answered 407 to the user name and password
    };

    static HttpClient& Client();

    // Blocking GET of an http(s) address; redirects may lead only to http(s) too. The limit is
    // min(timeoutMs, overall limit); a stop request aborts the transfer. A name under ".invalid"
    // never resolves (RFC 6761), so it fails as not found without asking the resolver.
    Response Get(const QString& url, const QString& userAgent, int timeoutMs, std::stop_token stop = {});

    static qint64 MaxBodyBytes() { return s_maxBodyBytes.load(); }

    // Tests: a smaller overall limit, a smaller body cap, and name mapping onto local servers.
    // Resolve entries are libcurl's "host:port:address"; connect-to entries are "host:port:address:port"
    // (empty host and port match all). While any mapping is set, sockets may only go to loopback.
    static void SetOverallLimitMs(int ms) { s_overallLimitMs = ms; }
    static void SetMaxBodyBytes(qint64 bytes) { s_maxBodyBytes = bytes; }
    static void SetResolveMap(const QStringList& entries);
    static void SetConnectTo(const QStringList& entries);

    // Website mining through proxies: each site keeps one proxy of the rotation until it is set
    // aside; none (nullptr) goes direct. While a rotation is set and every proxy of it is set aside,
    // transfers fail rather than leave without a proxy.
    static void SetProxies(std::shared_ptr<ProxyRotation> rotation, const QString& user,
                           const QString& password);
    static std::shared_ptr<ProxyRotation> Proxies();

private:
    HttpClient();
    ~HttpClient() = delete;

    static void lockCb(void* handle, int data, int access, void* userptr);
    static void unlockCb(void* handle, int data, void* userptr);

    void* _handler = nullptr; // CURLSH*
    std::mutex m_locks[16];

    static std::atomic<int> s_overallLimitMs;
    static std::atomic<qint64> s_maxBodyBytes;
    static std::mutex s_mapMutex;
    static QStringList s_resolve;
    static QStringList s_connectTo;
    static std::shared_ptr<ProxyRotation> s_proxies;
    static QString s_proxyUser;
    static QString s_proxyPassword;
};
