/*
 * Runs two small scripts in a map page: one tells whether a consent form or an unusual-traffic
 * challenge is showing, the other clicks a button of the consent form. Probe turns the first
 * script's word into a Gate, and Answer reports whether the second found a button to click.
 * Nothing is remembered between calls, and the two text functions supply the banners that ask a
 * person to step in.
 */
#include "MapSiteGate.h"

#include "common/Lang.h"

namespace {

// Button words of the consent forms; the answer that shares least is "reject".
const char* const kProbe = R"JS((function () {
  var host = location.hostname || '';
  var forms = document.querySelectorAll('form');
  var text = ((document.body && document.body.innerText) || '').toLowerCase();
  if ((/^consent\./.test(host) || location.pathname.indexOf('/consent') === 0) && forms.length > 0)
    return 'consent';
  if (text.indexOf('unusual traffic') >= 0 || document.querySelector('#captcha-form') ||
      document.querySelector('iframe[title*="challenge" i]'))
    return 'blocked';
  return '';
})())JS";

// The literal ends as a function in parentheses without a call, so that Answer can append the
// argument. The first matching button in document order is clicked, and \b keeps "disallow" from
// passing for "allow".
const char* const kAnswer = R"JS((function (answer) {
  var words = answer === 'accept' ? /\b(accept|agree|allow)\b/i : /\b(reject|decline|refuse)\b/i;
  var buttons = document.querySelectorAll('form button, form input[type=submit]');
  for (var i = 0; i < buttons.length; i++) {
    var b = buttons[i];
    var label = (b.getAttribute('aria-label') || '') + ' ' + (b.innerText || b.value || '');
    if (words.test(label)) { b.click(); return true; }
  }
  return false;
}))JS";

} // namespace

QString MapSiteGate::ProbeScript()
{
    return QString::fromUtf8(kProbe);
}

MapSiteGate::Gate MapSiteGate::Probe(IMapPage& page, int timeoutMs, const std::stop_token& stop)
{
    const ScriptResult r = page.Evaluate(ProbeScript(), timeoutMs, stop);
    const QString answer = r.value.toString();
    // Any other answer falls through to None, so None means that neither page was recognised, not
    // that the map is there.
    if (answer == QLatin1String("consent"))
        return Gate::Consent;
    if (answer == QLatin1String("blocked"))
        return Gate::Blocked;
    return Gate::None;
}

bool MapSiteGate::Answer(IMapPage& page, const QString& answer, int timeoutMs, const std::stop_token& stop)
{
    // Only these two literals can reach the script: the caller's text is compared but never pasted
    // in, and anything except "accept" becomes 'reject'.
    const QString quoted =
        answer == QLatin1String("accept") ? QStringLiteral("'accept'") : QStringLiteral("'reject'");
    const ScriptResult r = page.Evaluate(
        QString::fromUtf8(kAnswer) + QLatin1Char('(') + quoted + QLatin1Char(')'), timeoutMs, stop);
    return r.value.toBool();
}

QString MapSiteGate::BlockedText()
{
    return Lang::T(
        QStringLiteral("MapSearch_blocked"),
        QStringLiteral("The map site asks to confirm you are a person. Solve it in the map pane, then "
                       "press Continue."));
}

QString MapSiteGate::ConsentUnansweredText()
{
    return Lang::T(
        QStringLiteral("MapSearch_consent_unanswered"),
        QStringLiteral("The map site shows a consent page the program could not answer. Answer it in "
                       "the map pane, then press Continue."));
}
