#include "MapCaptureBridge.h"

#include "common/Diag.h"
#include "config/MyGlobal.h"
#include "mapsearch/ResponseQueue.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>

namespace {
// Diagnostic copies of a body stop here; the queue always gets the whole body.
constexpr qsizetype kDiagBodyChars = 4096;

const char* const kCapture = R"JS(
(function () {
  if (window.__trevaskoCapture) return;
  window.__trevaskoCapture = true;
  var marker = %1;
  var bridge = null, waiting = [];
  function hand(u, b) {
    if (bridge) bridge.capture(u, b); else waiting.push([u, b]);
  }
  function absolute(u) { try { return new URL(u, location.href).href; } catch (e) { return String(u); } }
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) { setTimeout(connect, 20); return; }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects[%2];
      var w = waiting; waiting = [];
      for (var i = 0; i < w.length; i++) bridge.capture(w[i][0], w[i][1]);
    });
  }
  connect();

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
} // namespace

QString MapCaptureBridge::CaptureScript()
{
    static const QString script = [] {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString client;
        if (f.open(QIODevice::ReadOnly))
            client = QString::fromUtf8(f.readAll());
        else
            Diag::Line(QStringLiteral("qwebchannel.js 缺失, 无法捕获地图数据"));
        const auto quoted = [](const QString& s) {
            return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{s}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        };
        return client + QLatin1Char('\n') +
               QString::fromLatin1(kCapture).arg(quoted(MyGlobal::url_tbm_keys), quoted(ChannelName()));
    }();
    return script;
}

void MapCaptureBridge::capture(const QString& url, const QString& body)
{
    // The page is outside input: take only what the capture itself would have taken.
    if (!url.contains(MyGlobal::url_tbm_keys, Qt::CaseSensitive))
        return;
    try {
        QString shown = body.left(kDiagBodyChars);
        if (body.size() > kDiagBodyChars)
            shown += QStringLiteral("…(%1 chars)").arg(body.size());
        Diag::Line(QStringLiteral("获取到相应数据[TBM RESPONSE BODY]\n") + shown);
        ResponseQueue::Enqueue(body);
        ++m_captured;
        emit captured(url);
    } catch (const std::exception& e) {
        Diag::Line(QStringLiteral("获取TBM RESPONSE数据异常 : ") + QString::fromUtf8(e.what()));
    }
}
