#include "MapCaptureBridge.h"

#include "common/Diag.h"
#include "config/MapSite.h"
#include "mapsearch/ResponseQueue.h"
#include "TextSize.h"
#include "webmine/HttpClient.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QWebEnginePage>

namespace {
// Diagnostic copies of a body stop here; the queue always gets the whole body.
constexpr qsizetype kDiagBodyChars = 4096;
// Refusals logged in a row before the log goes quiet; a page can send events in a loop.
constexpr int kRefusalLines = 20;
// Bodies the relay holds until the channel is up.
constexpr int kRelayWaiting = 64;

// Main world. Keeps the engine's own dispatch and event constructor from before any page script,
// so the page cannot swap them out from under the hook.
const char* const kHook = R"JS(
(function () {
  var marker = %1, eventName = %2;
  var dispatch = EventTarget.prototype.dispatchEvent, Ev = CustomEvent, doc = document;
  function hand(u, b) {
    try { dispatch.call(doc, new Ev(eventName, { detail: { u: u, b: b } })); } catch (e) {}
  }
  function absolute(u) { try { return new URL(u, location.href).href; } catch (e) { return String(u); } }

  var open = XMLHttpRequest.prototype.open, send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (method, url) {
    try { this.__trevaskoUrl = String(url); } catch (e) {}
    return open.apply(this, arguments);
  };
  XMLHttpRequest.prototype.send = function () {
    var x = this;
    try {
      if (x.__trevaskoUrl && x.__trevaskoUrl.indexOf(marker) !== -1) {
        x.addEventListener('load', function () {
          try {
            if (x.responseType === '' || x.responseType === 'text') hand(absolute(x.__trevaskoUrl), x.responseText);
          } catch (e) {}
        });
      }
    } catch (e) {}
    return send.apply(this, arguments);
  };

  var realFetch = window.fetch;
  if (realFetch) {
    window.fetch = function (input) {
      var u = '';
      try { u = (typeof input === 'string') ? input : ((input && input.url) || String(input)); } catch (e) {}
      var p = realFetch.apply(this, arguments);
      try {
        if (u.indexOf(marker) !== -1) {
          p.then(function (r) {
            try { r.clone().text().then(function (t) { hand(absolute(u), t); }, function () {}); } catch (e) {}
          }, function () {});
        }
      } catch (e) {}
      return p;
    };
  }
})();
)JS";

// Isolated world: shares the DOM with the page, not its objects, so a page's own QWebChannel or
// qt object cannot reach or break this one.
const char* const kRelay = R"JS(
(function () {
  var marker = %1, eventName = %2, name = %3, maxChars = %4, maxWaiting = %5;
  var bridge = null, waiting = [];
  function later(f) { if (bridge) f(); else if (waiting.length < maxWaiting) waiting.push(f); }
  document.addEventListener(eventName, function (e) {
    var d = e.detail;
    if (!d || typeof d.u !== 'string' || typeof d.b !== 'string' || d.u.indexOf(marker) === -1) return;
    var u = d.u, b = d.b;
    if (b.length > maxChars) later(function () { bridge.oversized(u, b.length); });
    else later(function () { bridge.capture(u, b); });
  });
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) { setTimeout(connect, 20); return; }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects[name];
      var w = waiting; waiting = [];
      for (var i = 0; i < w.length; i++) w[i]();
    });
  }
  connect();
})();
)JS";

QString quoted(const QString& s)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{s}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}
} // namespace

QString MapCaptureBridge::HookScript()
{
    static const QString script =
        QString::fromLatin1(kHook).arg(quoted(MapSite::queryMarker()), quoted(EventName()));
    return script;
}

QString MapCaptureBridge::RelayScript()
{
    static const QString script = [] {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString client;
        if (f.open(QIODevice::ReadOnly))
            client = QString::fromUtf8(f.readAll());
        else
            Diag::Line(QStringLiteral("qwebchannel.js 缺失, 无法捕获地图数据"));
        // A UTF-16 unit is at least one byte of UTF-8, so longer texts are over the cap for sure.
        return client + QLatin1Char('\n') +
               QString::fromLatin1(kRelay)
                   .arg(quoted(MapSite::queryMarker()), quoted(EventName()), quoted(ChannelName()))
                   .arg(HttpClient::DefaultMaxBodyBytes)
                   .arg(kRelayWaiting);
    }();
    return script;
}

bool MapCaptureBridge::IsMapSiteAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString mapHost = QUrl(MapSite::base()).host();
    const QString host = url.host();
    if (mapHost.isEmpty() || host.isEmpty())
        return false;
    return host == mapHost || host.endsWith(QLatin1Char('.') + mapHost);
}

void MapCaptureBridge::refuse(const QString& why)
{
    ++m_refused;
    if (++m_refusedInRow <= kRefusalLines)
        Diag::Line(QStringLiteral("Map capture refused a body: ") + why);
}

void MapCaptureBridge::capture(const QString& url, const QString& body)
{
    // The page is outside input: take only what the capture itself would have taken.
    if (!url.contains(MapSite::queryMarker(), Qt::CaseSensitive))
        return;
    // Where the page is comes from the engine, never from what the page says.
    const QUrl top = m_page ? m_page->url() : QUrl();
    if (!IsMapSiteAddress(top)) {
        refuse(QStringLiteral("the page is not on the map site (%1)").arg(top.host().left(200)));
        return;
    }
    if (!IsMapSiteAddress(QUrl(url))) {
        refuse(QStringLiteral("the request is not to the map site (%1)").arg(QUrl(url).host().left(200)));
        return;
    }
    const qint64 cap = HttpClient::MaxBodyBytes();
    if (ExceedsUtf8Bytes(body, cap)) {
        refuse(QStringLiteral("%1 characters, above the cap of %2 bytes").arg(body.size()).arg(cap));
        return;
    }
    QString shown = body.left(kDiagBodyChars);
    if (body.size() > kDiagBodyChars)
        shown += QStringLiteral("…(%1 chars)").arg(body.size());
    Diag::Line(QStringLiteral("获取到相应数据[TBM RESPONSE BODY]\n") + shown);
    if (!ResponseQueue::Enqueue(body, m_channel)) {
        ++m_refused;
        return;
    }
    m_refusedInRow = 0;
    emit captured(url);
}

void MapCaptureBridge::oversized(const QString& url, double characters)
{
    if (!url.contains(MapSite::queryMarker(), Qt::CaseSensitive))
        return;
    refuse(QStringLiteral("%1 characters, above the cap of %2 bytes")
               .arg(static_cast<qint64>(characters))
               .arg(HttpClient::MaxBodyBytes()));
}
