/*
 * Works a map search by evaluating scripts in the page: it waits until the search button exists,
 * clicks it, then scrolls the result feed until its position stops changing or the page limit is
 * reached. Each step builds its script as text and judges the value that comes back; a time-out or
 * script failure costs one attempt, while a cancel leaves as SearchCanceled. The steps do not call
 * one another, so the caller must keep the order wait, click, scroll. Their pauses share one
 * clock, which also ends them on a stop.
 */
#include "MapPageAutomation.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "common/RunLog.h"
#include "SearchCanceled.h"

#include <cmath>

// The selectors are pasted unescaped into single-quoted JavaScript strings: double quotes are fine
// in them, a single quote would break the script.
const QString MapPageAutomation::FeedSelector =
    QStringLiteral("div[role=\"feed\"].m6QErb.DxyBCb.kA9KIf.dS8AEf.XiKgde.ecceSd");
const QString MapPageAutomation::FeedFallbackSelector = QStringLiteral("div[role=\"feed\"]");
const QString MapPageAutomation::SearchButtonFallbackSelector = QStringLiteral("#searchbox-searchbutton");

namespace {
// The search-button lookup shared by the probe and the click: the jsaction rule first, the
// button's id only when the rule finds nothing (the site's markup has moved before).
const char* const kFindButton = R"JS(
  var __find = function () {
    var list = document.querySelectorAll('button[jsaction]');
    for (var i = 0; i < list.length; i++) {
      var a = list[i].getAttribute('jsaction') || '';
      if (a.indexOf('omnibox.search') !== -1) return list[i];
    }
    return document.querySelector('%1');
  };
)JS";
} // namespace

QString MapPageAutomation::SearchButtonProbeScript()
{
    return QStringLiteral("(function () {") +
           QString::fromLatin1(kFindButton).arg(SearchButtonFallbackSelector) +
           QStringLiteral("  return __find() !== null;\n})()");
}

// Answers 'clicked', 'not-found' or 'error'. Exceptions are caught in the page, so they arrive as
// an ordinary result with status Ok, not as Failed. The event bubbles so that a handler on an
// ancestor of the button gets it too.
QString MapPageAutomation::ClickSearchButtonScript()
{
    return QStringLiteral("(function () {\n  try {") +
           QString::fromLatin1(kFindButton).arg(SearchButtonFallbackSelector) + QStringLiteral(R"JS(
    var b = __find();
    if (b === null) return 'not-found';
    b.focus();
    b.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
    return 'clicked';
  } catch (e) { return 'error'; }
})())JS");
}

// Answers the feed's scrollTop after the scroll, or -1 when neither selector finds a feed. At the
// end of the list scrollTop no longer grows, which is what ScrollFeedToBottom watches for.
QString MapPageAutomation::ScrollFeedScript(int distance)
{
    return QStringLiteral(R"JS((function () {
  var f = document.querySelector('%1') || document.querySelector('%2');
  if (!f) return -1;
  f.scrollBy(0, %3);
  return f.scrollTop;
})())JS")
        .arg(FeedSelector, FeedFallbackSelector)
        .arg(distance);
}

MapPageAutomation::MapPageAutomation(IMapPage& page, const MapClock& clock)
    : m_page(page), m_clock(clock), m_random(QRandomGenerator::securelySeeded())
{
}

int MapPageAutomation::uniform(int lo, int hi)
{
    // The upper bound of bounded() is exclusive; the + 1 makes hi a possible result.
    return static_cast<int>(m_random.bounded(lo, hi + 1));
}

bool MapPageAutomation::WaitForSearchButton(int timeoutMs, int intervalMs, const std::stop_token& stop,
                                            bool scaleTimeout)
{
    const auto start = MapClock::Now();
    // Only the limit depends on scaleTimeout; the pause between probes is scaled regardless. With
    // a scale of 0.01, 20000 ms becomes 200 ms when scaled and stays 20000 ms otherwise. A limit
    // of 0 returns false without a single probe.
    const auto limit = std::chrono::milliseconds(scaleTimeout ? m_clock.Scaled(timeoutMs) : timeoutMs);
    const QString script = SearchButtonProbeScript();
    while (MapClock::Now() - start < limit) {
        // The engine's error page never gets a button: no use waiting out the time-out.
        if (m_page.LastLoad().failed())
            return false;
        const ScriptResult r = m_page.Evaluate(script, m_scriptTimeoutMs, stop);
        switch (r.status) {
        case ScriptResult::Canceled:
            throw SearchCanceled();
        case ScriptResult::Ok:
            // Anything but a real boolean true counts as "not there yet" and leads to another
            // probe.
            if (r.value.typeId() == QMetaType::Bool && r.value.toBool())
                return true;
            Diag::Line(QStringLiteral("[WaitForSearchButtonAppear] 等待按钮..."));
            break;
        case ScriptResult::TimedOut:
            Diag::Line(QStringLiteral("JS执行超时，跳过本次"));
            break;
        case ScriptResult::Failed:
            Diag::Line(QStringLiteral("异常: ") + r.error);
            break;
        }
        m_clock.Sleep(intervalMs, stop);
    }
    return false;
}

bool MapPageAutomation::ClickSearchButton(int maxRetries, int delayMs, const std::stop_token& stop)
{
    const QString script = ClickSearchButtonScript();
    for (int attempt = 1; attempt <= maxRetries; ++attempt) {
        const ScriptResult r = m_page.Evaluate(script, m_scriptTimeoutMs, stop);
        switch (r.status) {
        case ScriptResult::Canceled:
            throw SearchCanceled();
        case ScriptResult::TimedOut:
            Diag::Line(QStringLiteral("[ClickSearchButton] 第 %1 次点击超时，重试...").arg(attempt));
            break;
        case ScriptResult::Ok:
            if (r.value.isValid()) {
                const QString text = r.value.toString();
                Diag::Line(QStringLiteral("[ClickSearchButton] 第 %1 次点击结果: %2").arg(attempt).arg(text));
                // 'not-found' and 'error' also arrive here and use up an attempt, as a time-out
                // does.
                if (text == QLatin1String("clicked"))
                    return true;
            }
            break;
        case ScriptResult::Failed:
            Diag::Line(QStringLiteral("[ClickSearchButton] 异常: ") + r.error);
            break;
        }
        m_clock.Sleep(delayMs, stop);
    }
    Diag::Line(QStringLiteral("[ClickSearchButton] 多次尝试后仍然失败"));
    return false;
}

// Returns true both at the bottom and at the page limit, so the result does not tell them apart; a
// stop leaves by SearchCanceled.
bool MapPageAutomation::ScrollFeedToBottom(int maxAttempts, const std::stop_token& stop)
{
    const QString turnText =
        Lang::T(QStringLiteral("FormMain_map_runtext_turn_page"), QStringLiteral("Turn page"));
    const QString waitText =
        Lang::T(QStringLiteral("FormMain_map_runtext_Smart_waiting"), QStringLiteral("Smart waiting"));
    const QString bottomText = Lang::T(QStringLiteral("FormMain_map_runtext_Bottom_turn_stop"),
                                       QStringLiteral("Reached the bottom, stop turning pages"));
    const QString stopText = Lang::T(QStringLiteral("FormMain_map_runtext_turn_stop"),
                                     QStringLiteral("Maximum pages reached, stop turning pages"));

    // Counts across pages: a page of one step adds to the count just as a burst does.
    int stableCount = 0;
    // Equals the value for "no feed", so without a feed the first step already counts as unmoved
    // and the eighth ends the scrolling.
    qint64 previous = -1;
    m_lastSteps = 0;
    for (int page = 1; page <= maxAttempts; ++page) {
        MapClock::ThrowIfStopped(stop);
        Diag::Line(QStringLiteral("[翻页 %1] 模拟翻页...").arg(page));
        RunLog::AddLog(QStringLiteral("[%1 %2]").arg(turnText).arg(page));
        m_clock.Sleep(500, stop);

        const bool burst = m_random.generateDouble() < 0.7;
        const int steps = burst ? uniform(3, 9) : 1;
        for (int step = 1; step <= steps; ++step) {
            MapClock::ThrowIfStopped(stop);
            // Gives 89 to 410 pixels: 100 - 11 up to 399 + 11.
            const int distance = uniform(100, 399) + uniform(-11, 11);
            // Stays -1 when the step yields no usable number. One such step between two equal
            // readings, as in 800, -1, 800, starts the count again; several in a row count as no
            // movement.
            qint64 position = -1;
            const ScriptResult r = m_page.Evaluate(ScrollFeedScript(distance), m_scriptTimeoutMs, stop);
            switch (r.status) {
            case ScriptResult::Canceled:
                throw SearchCanceled();
            case ScriptResult::Ok:
                if (r.value.isValid()) {
                    bool ok = false;
                    const double v = r.value.toDouble(&ok);
                    // Converting NaN or infinity to an integer is undefined, so such values are
                    // dropped. Rounding lets 1200.2 and 1200.4 count as the same position.
                    if (ok && std::isfinite(v))
                        position = static_cast<qint64>(std::nearbyint(v)); // halves to even
                }
                break;
            case ScriptResult::TimedOut:
                Diag::Line(QStringLiteral("翻页[%1-%2] 脚本执行超时，跳过本次滚动。").arg(page).arg(step));
                break;
            case ScriptResult::Failed:
                Diag::Line(QStringLiteral("翻页[%1-%2] 执行异常: %3").arg(page).arg(step).arg(r.error));
                break;
            }
            // Counts steps that timed out or failed as well.
            ++m_lastSteps;
            Diag::Line(QStringLiteral("翻页[%1-%2]：%3px，当前 scrollTop: %4")
                           .arg(page)
                           .arg(step)
                           .arg(distance)
                           .arg(position));
            RunLog::AddLog(QStringLiteral("%1[%2-%3]").arg(turnText).arg(page).arg(step));
            m_clock.Sleep(500, stop);

            if (position == previous) {
                // A feed resting at 1200 needs nine equal readings: the first differs from the one
                // before and resets the count, the next eight raise it to 8.
                if (++stableCount >= 8) {
                    Diag::Line(QStringLiteral("检测到底部，停止翻页。"));
                    RunLog::AddLog(bottomText);
                    m_clock.Sleep(500, stop);
                    return true;
                }
            } else {
                stableCount = 0;
            }
            previous = position;
            if (burst && step < steps)
                m_clock.Sleep(uniform(33, 86), stop);
        }
        // Comes on top of the step pauses. A burst of 4 steps nominally waits 500 + 4 * 500 ms,
        // three gaps of 33 to 86 ms and this pause, so 3598 to 4535 ms in all.
        const int pause = uniform(999, 1777);
        RunLog::AddLog(waitText);
        m_clock.Sleep(pause, stop);
    }
    Diag::Line(QStringLiteral("达到最大尝试次数，停止翻页。"));
    RunLog::AddLog(stopText);
    return true;
}
