/*
 * Performs blocking web GETs on libcurl and sorts the outcome of each into a Response. Get checks
 * the address and limits, copies the shared settings under a mutex, then drives one easy handle on
 * a multi handle of its own until it finishes, fails or is stopped. A Transfer on Get's stack
 * carries the body, the size cap and the stop token to the libcurl callbacks. Cookies, DNS
 * results, TLS sessions and connections outlive a request in the share handle, which the
 * constructor sets up with locks. With a proxy rotation set, Get also decides whether a failure
 * was the proxy's and reports that back to the rotation.
 */
#include "HttpClient.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "common/RunLog.h"
#include "platform/Sockets.h"

#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <QUrl>

// Both limits are read once near the start of a transfer, so a change applies to later calls of
// Get and not to one already running.
std::atomic<int> HttpClient::s_overallLimitMs{HttpClient::DefaultOverallLimitMs};
std::atomic<qint64> HttpClient::s_maxBodyBytes{HttpClient::DefaultMaxBodyBytes};
// Guards the two mapping lists, the rotation and its user name and password, all of which are
// replaced at run time while workers read them.
std::mutex HttpClient::s_mapMutex;
QStringList HttpClient::s_resolve;
QStringList HttpClient::s_connectTo;
std::shared_ptr<ProxyRotation> HttpClient::s_proxies;
QString HttpClient::s_proxyUser;
QString HttpClient::s_proxyPassword;

namespace {

// The state one transfer shares with its callbacks. It lives on Get's stack and libcurl holds a
// bare pointer to it, so it must outlast the easy handle's work.
struct Transfer
{
    QByteArray body;
    QByteArray contentType;
    // Counted in bytes as writeCb receives them, which is after libcurl has unpacked gzip or
    // deflate, so a small compressed answer can still exceed it.
    qint64 cap = 0;
    bool tooLarge = false;
    std::stop_token stop;
    bool loopbackOnly = false;
};

// The size is checked before appending, so the body never grows past the cap. With a cap of 10 and
// 8 bytes held, a chunk of 2 fits, while a chunk of 3 is refused whole. libcurl reports the abort
// only as a write error, so tooLarge tells Get the real cause.
size_t writeCb(char* data, size_t size, size_t nmemb, void* userp)
{
    auto* t = static_cast<Transfer*>(userp);
    const size_t n = size * nmemb;
    if (t->body.size() + static_cast<qint64>(n) > t->cap) {
        t->tooLarge = true;
        return 0; // aborts the transfer
    }
    t->body.append(data, static_cast<qsizetype>(n));
    return n;
}

// A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, the same code
// Get's loop sets itself on a stop request, so one branch there handles both.
int progressCb(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(userp);
    return t->stop.stop_requested() ? 1 : 0;
}

// Runs when libcurl has a resolved address and is about to open a socket, so the loopback rule
// also covers redirects and names that no mapping entry matches. An address family other than IPv4
// and IPv6 is refused while the rule is on.
curl_socket_t openSocketCb(void* userp, curlsocktype, struct curl_sockaddr* addr)
{
    auto* t = static_cast<Transfer*>(userp);
    if (t->loopbackOnly) {
        bool loopback = false;
        if (addr->family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&addr->addr);
            loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
        } else if (addr->family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr->addr);
            loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
        }
        if (!loopback)
            return CURL_SOCKET_BAD;
    }
    return socket(addr->family, addr->socktype, addr->protocol);
}

// An address without a scheme, such as "example.com/a", is refused too, because it parses as a
// bare path with no host.
bool isWebAddress(const QString& url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !u.host().isEmpty();
}

// Only web transfers, also after a redirect: a page must not lead the fetcher to file://, ftp://
// and the like. CURLOPT_PROTOCOLS_STR came with libcurl 7.85; older ones take the bit mask.
bool restrictToWeb(CURL* easy)
{
#if LIBCURL_VERSION_NUM >= 0x075500
    return curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
#else
    const long web = CURLPROTO_HTTP | CURLPROTO_HTTPS;
    return curl_easy_setopt(easy, CURLOPT_PROTOCOLS, web) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, web) == CURLE_OK;
#endif
}

// Get handles an oversized body before calling this, since its write error would otherwise end up
// as Other. An HTTP error status never arrives here either: a 404 is a completed transfer with ok
// set.
FetchFailure failureOf(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return FetchFailure::NameNotFound;
    case CURLE_COULDNT_CONNECT:
        return FetchFailure::ConnectFailed;
    case CURLE_OPERATION_TIMEDOUT:
        return FetchFailure::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
        return FetchFailure::Tls;
    default:
        return FetchFailure::Other;
    }
}

// The leading dot keeps whole labels apart: "shop.invalid" matches, "notinvalid" does not.
bool isInvalidName(const QString& url)
{
    const QString host = QUrl(url).host().toLower();
    return host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"));
}

// libcurl copies each string, so the temporary UTF-8 bytes may go at once. An empty list gives
// null, which Get tests before setting the option. The caller frees the list.
curl_slist* toSlist(const QStringList& entries)
{
    curl_slist* list = nullptr;
    for (const QString& e : entries)
        list = curl_slist_append(list, e.toUtf8().constData());
    return list;
}

// Failures that say the proxy, not the site, is at fault.
bool isProxyFailure(CURLcode code, long connectCode)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: // with a proxy set, the only connection made is to the proxy
#if LIBCURL_VERSION_NUM >= 0x074900
    case CURLE_PROXY:
#endif
        return true;
    default:
        // Zero means no tunnel answer was received, which proves nothing against the proxy. A 503
        // to CONNECT is the proxy's refusal, while a failure after a 200 belongs to the site
        // behind the tunnel.
        return connectCode != 0 && (connectCode < 200 || connectCode > 299);
    }
}

} // namespace

// The rotation and its login change together under the lock. A transfer already under way keeps
// its own shared pointer and finishes with the old rotation.
void HttpClient::SetProxies(std::shared_ptr<ProxyRotation> rotation, const QString& user,
                            const QString& password)
{
    std::lock_guard lock(s_mapMutex);
    s_proxies = std::move(rotation);
    s_proxyUser = user;
    s_proxyPassword = password;
}

std::shared_ptr<ProxyRotation> HttpClient::Proxies()
{
    std::lock_guard lock(s_mapMutex);
    return s_proxies;
}

HttpClient& HttpClient::Client()
{
    // Never destroyed: workers abandoned at exit may still hold transfers.
    static HttpClient* instance = new HttpClient();
    return *instance;
}

// Runs once, through the static in Client, so libcurl's global setup precedes every transfer. The
// lock callbacks are installed before any data is shared, because worker threads use the handle at
// the same time.
HttpClient::HttpClient()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &HttpClient::lockCb);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &HttpClient::unlockCb);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    _handler = share;
}

// Each kind of shared data maps to one mutex, so a thread using cookies need not wait for one
// using the DNS cache. The access mode is ignored, so readers exclude each other too. unlockCb
// must compute the same index.
void HttpClient::lockCb(void*, int data, int, void* userptr)
{
    auto* self = static_cast<HttpClient*>(userptr);
    self->m_locks[static_cast<size_t>(data) % std::size(self->m_locks)].lock();
}

void HttpClient::unlockCb(void*, int data, void* userptr)
{
    auto* self = static_cast<HttpClient*>(userptr);
    self->m_locks[static_cast<size_t>(data) % std::size(self->m_locks)].unlock();
}

// Replaces the whole list; an empty one removes the mapping. Transfers already started keep the
// copy they took.
void HttpClient::SetResolveMap(const QStringList& entries)
{
    std::lock_guard lock(s_mapMutex);
    s_resolve = entries;
}

void HttpClient::SetConnectTo(const QStringList& entries)
{
    std::lock_guard lock(s_mapMutex);
    s_connectTo = entries;
}

// Refusals that need no network come first, before any libcurl handle exists to be freed. Callers
// must read status as well as ok, since ok only means that an answer arrived. A cancelled request
// has ok false and failure None.
HttpClient::Response HttpClient::Get(const QString& url, const QString& userAgent, int timeoutMs,
                                     std::stop_token stop)
{
    Response r;
    if (!isWebAddress(url)) {
        r.error = QStringLiteral("not an http(s) address");
        r.failure = FetchFailure::AddressRefused;
        return r;
    }
    // Tested before a proxy is chosen, so such a name never counts against one.
    if (isInvalidName(url)) {
        r.error = QStringLiteral("the name does not resolve");
        r.failure = FetchFailure::NameNotFound;
        return r;
    }
    // With the default overall limit, a timeoutMs of 60000 becomes 30000. Zero is refused below
    // because libcurl reads a timeout of 0 as no limit at all.
    const int limit = std::min(timeoutMs, s_overallLimitMs.load());
    if (limit <= 0) {
        r.error = QStringLiteral("time limit is zero");
        r.failure = FetchFailure::TimedOut;
        return r;
    }
    if (stop.stop_requested()) {
        r.error = QStringLiteral("cancelled");
        r.cancelled = true;
        return r;
    }

    Transfer t;
    t.cap = s_maxBodyBytes.load();
    t.stop = stop;

    QStringList resolve, connectTo;
    std::shared_ptr<ProxyRotation> rotation;
    QByteArray proxyUser, proxyPassword;
    {
        // Copying under one lock keeps the rotation matched with its own login, and frees the
        // mutex before the transfer, which may take many seconds.
        std::lock_guard lock(s_mapMutex);
        resolve = s_resolve;
        connectTo = s_connectTo;
        rotation = s_proxies;
        proxyUser = s_proxyUser.toUtf8();
        proxyPassword = s_proxyPassword.toUtf8();
    }
    std::optional<ProxyEndpoint> proxy;
    if (rotation) {
        // The key is the requested host. The proxy is set once per transfer, so redirects to other
        // hosts still go through it.
        proxy = rotation->forKey(QUrl(url).host().toLower());
        if (!proxy) {
            r.error = Lang::T(
                QStringLiteral("Proxy_error_all_aside"),
                QStringLiteral("Every proxy failed three times in a row and is set aside for this run."));
            r.failure = FetchFailure::ConnectFailed;
            return r;
        }
        r.proxy = proxy->shown();
    }
    t.loopbackOnly = !resolve.isEmpty() || !connectTo.isEmpty();
    curl_slist* resolveList = toSlist(resolve);
    curl_slist* connectList = toSlist(connectTo);

    CURL* easy = curl_easy_init();
    if (!easy) {
        curl_slist_free_all(resolveList);
        curl_slist_free_all(connectList);
        r.error = QStringLiteral("no transfer handle");
        r.failure = FetchFailure::Other;
        return r;
    }
    if (!restrictToWeb(easy)) {
        curl_easy_cleanup(easy);
        curl_slist_free_all(resolveList);
        curl_slist_free_all(connectList);
        r.error = QStringLiteral("transfers cannot be limited to http and https");
        r.failure = FetchFailure::Other;
        return r;
    }
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray uaHeader = "User-Agent: " + userAgent.toUtf8();
    // libcurl copies string options but not lists, so this list and the two mapping lists must
    // stay alive until the easy handle is cleaned up.
    curl_slist* headers = curl_slist_append(nullptr, uaHeader.constData());

    curl_easy_setopt(easy, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(_handler));
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // cookie engine on, jar in the share handle
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(MaxRedirects));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // Covers the whole transfer, redirects included, rather than each hop.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // No proxy from the environment: the program reads no environment variables.
    const QByteArray proxyAddress = proxy ? proxy->curlAddress().toUtf8() : QByteArray("");
    curl_easy_setopt(easy, CURLOPT_PROXY, proxyAddress.constData());
    if (proxy && !proxyUser.isEmpty()) {
        // Name and password apart, so a colon in either survives.
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxyUser.constData());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
    }
    // Keeps libcurl from using signals for timeouts, which would be unsafe with transfers on
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeCb);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    // Despite its name this must be 0, or libcurl never calls progressCb.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &progressCb);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openSocketCb);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
    if (resolveList)
        curl_easy_setopt(easy, CURLOPT_RESOLVE, resolveList);
    if (connectList)
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectList);

    // A multi handle of its own, so a stop request is seen within one poll interval rather than a second.
    CURLM* multi = curl_multi_init();
    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    bool finished = false;
    // Ends in one of four ways: a done message, a multi error, nothing left running, or a stop
    // request. Only the first sets finished, which the code after the loop relies on.
    while (!finished) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        // Messages are read before running is tested, because a transfer that completes in this
        // very step already shows 0 running and its result would be lost.
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                finished = true;
            }
        }
        if (finished || running == 0)
            break;
        if (stop.stop_requested()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Wakes early on socket activity and otherwise after 50 ms, which bounds the delay before
        // a stop request is noticed.
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }

    if (finished && result == CURLE_OK) {
        r.ok = true;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
        char* ct = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct)
            r.contentType = QByteArray(ct);
        r.body = std::move(t.body);
    } else if (t.tooLarge) {
        r.error = QStringLiteral("body larger than %1 bytes").arg(t.cap);
        r.failure = FetchFailure::TooLarge;
    } else if (!finished && result == CURLE_OK) {
        r.error = QStringLiteral("transfer ended without a result");
        r.failure = FetchFailure::Other;
    } else {
        r.error = QString::fromUtf8(curl_easy_strerror(result));
        // The stop request aborts through the progress callback or the poll loop.
        r.cancelled = result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested();
        r.failure = r.cancelled ? FetchFailure::None : failureOf(result);
    }

    if (proxy) {
        long connectCode = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        // A tunnel's refusal is the proxy's own, 401 included (tinyproxy answers a wrong password so);
        // plain http through an http proxy has no tunnel, and only a 407 there is surely the proxy's.
        long socksError = 0;
#if LIBCURL_VERSION_NUM >= 0x074900
        if (result == CURLE_PROXY)
            curl_easy_getinfo(easy, CURLINFO_PROXY_ERROR, &socksError);
        const bool socksRefused = socksError == CURLPX_USER_REJECTED;
#else
        const bool socksRefused = false;
#endif
        // A 407 from a site reached through a tunnel or a SOCKS proxy is left as the site's own
        // answer.
        r.proxyRefusedLogin = socksRefused || connectCode == 407 || connectCode == 401 ||
                              (r.ok && r.status == 407 && proxy->kind == ProxyEndpoint::Kind::Http &&
                               QUrl(url).scheme().toLower() == QLatin1String("http"));
        const bool proxyFault =
            r.proxyRefusedLogin || (!r.ok && !r.cancelled && isProxyFailure(result, connectCode));
        // The transfer may have completed, with the proxy's error page as its body. Clearing ok
        // and the body keeps that page from being taken for the site's content.
        if (r.proxyRefusedLogin) {
            r.ok = false;
            r.body.clear();
            r.error = Lang::T(QStringLiteral("Proxy_error_login"),
                              QStringLiteral("The proxy %1 refused the user name or password."))
                          .arg(r.proxy);
            r.failure = FetchFailure::ConnectFailed;
        } else if (proxyFault) {
            // Passing both values to one arg call keeps a percent sign in the error text from
            // being taken for a placeholder.
            r.error = Lang::T(QStringLiteral("Proxy_error_failed"), QStringLiteral("The proxy %1 failed: %2"))
                          .arg(r.proxy, r.error);
            r.failure = FetchFailure::ConnectFailed;
        }
        // A completed transfer is reported as a success and a proxy fault as a failure. A site's
        // own error, a timeout or a cancellation is not reported, as it says nothing certain about
        // the proxy.
        if ((r.ok || proxyFault) && rotation->report(*proxy, !proxyFault)) {
            const QString aside =
                Lang::T(QStringLiteral("Proxy_set_aside"),
                        QStringLiteral("The proxy %1 failed %2 times in a row and is set aside "
                                       "for this run."))
                    .arg(r.proxy)
                    .arg(ProxyRotation::FailuresToSetAside);
            Diag::Line(QStringLiteral("HttpClient: ") + aside);
            RunLog::AddLog(aside);
        }
    }

    // The easy handle leaves the multi handle before either is cleaned up, and the lists it points
    // to are freed last.
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolveList);
    curl_slist_free_all(connectList);
    return r;
}
