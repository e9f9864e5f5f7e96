/*
 * Builds a bar of fixed height with a row of counters on the left and a log line that takes the
 * remaining width. The setters write straight into labels created once in the constructor, and
 * those labels hold the figures. The log line can be lined up with another widget of the same
 * window: that widget's moves and resizes, and the bar's own resizes, all lead to one
 * recalculation, which widens the counters block until the log starts at the widget's left edge.
 */
#include "MainStatusBar.h"

#include "common/Lang.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

MainStatusBar::MainStatusBar(QWidget* parent) : QStatusBar(parent)
{
    // The object name is the one the language keys are built from.
    setObjectName(QStringLiteral("panel_Bottom"));
    setSizeGripEnabled(false);
    setFixedHeight(38);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(48, 63, 159));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    QFont f = font();
    f.setPointSizeF(9);
    setFont(f);
    QFont bold = f;
    bold.setBold(true);

    auto* content = m_content = new QWidget(this);
    content->setObjectName(QStringLiteral("statusContent"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(0);
    m_counters = new QWidget(content);
    m_counters->setObjectName(QStringLiteral("statusCounters"));
    auto* counters = new QHBoxLayout(m_counters);
    counters->setContentsMargins(0, 0, 0, 0);
    counters->setSpacing(0);

    auto label = [](QWidget* owner, const char* name, const QString& text, const QFont& font) {
        auto* l = new QLabel(text, owner);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(font);
        l->setPalette(owner->palette());
        return l;
    };
    // Caption, 2 px, number, 18 px to the next pair.
    auto pair = [&](const char* caption, const QString& captionText, const char* number,
                    const QString& numberText) {
        counters->addWidget(label(m_counters, caption, captionText, f));
        counters->addSpacing(2);
        QLabel* n = label(m_counters, number, numberText, bold);
        counters->addWidget(n);
        counters->addSpacing(18);
        return n;
    };
    m_total =
        pair("label_data_total", QStringLiteral("总数 :"), "label_data_total_num", QStringLiteral(" 0 "));
    m_keywordProgress = pair("label_key_progress", QStringLiteral("关键词采集进度 :"),
                             "label_key_progress_num", QStringLiteral("0/0"));
    // The map cells of a split search, shown only while there are some.
    m_cellProgress = label(m_counters, "statusCellProgress", QString(), f);
    m_cellProgress->hide();
    counters->addWidget(m_cellProgress);
    // This gap stays when the cell label is hidden, so the neighbouring pairs are then 18 + 18 =
    // 36 px apart.
    counters->addSpacing(18);
    m_websiteProgress = pair("label_website_progress", QStringLiteral("官网挖掘进度 :"),
                             "label_website_progress_num", QStringLiteral("0/0"));
    // Takes up the extra width when updateLogIndent() widens the block, so the counters stay
    // packed to the left.
    counters->addStretch(1);
    row->addWidget(m_counters);

    m_log = label(content, "label_log_cef", QStringLiteral("等待浏览器加载完成1"), f);
    m_log->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // A long log text is cut at the bar's end instead of widening the window.
    m_log->setMinimumWidth(0);
    // Ignored makes the layout disregard the text's own width; the label gets whatever the stretch
    // factor leaves it.
    m_log->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_log, 1);
    addWidget(content, 1);
}

void MainStatusBar::setTotal(int total)
{
    m_total->setText(QStringLiteral(" %1 ").arg(total));
}

void MainStatusBar::setKeywordProgress(int done, int total)
{
    m_keywordProgress->setText(QStringLiteral("%1/%2").arg(done).arg(total));
}

// A total of zero or less hides the label. A negative secondsLeft means there is no estimate, and
// the time is left out of the text.
void MainStatusBar::setCellProgress(int done, int total, int secondsLeft)
{
    if (total <= 0) {
        m_cellProgress->hide();
        return;
    }
    QString text = Lang::T(QStringLiteral("FormMain_cell_progress"), QStringLiteral("Map cells %1/%2"))
                       .arg(done)
                       .arg(total);
    if (secondsLeft >= 0) {
        // Rounds up to whole minutes: 60 s gives 1, 61 s gives 2, and only 0 s gives 0.
        const int minutes = (secondsLeft + 59) / 60;
        text += Lang::T(QStringLiteral("FormMain_cell_time_left"), QStringLiteral(", about %1 min left"))
                    .arg(minutes);
    }
    m_cellProgress->setText(text);
    m_cellProgress->show();
}

void MainStatusBar::setWebsiteProgress(const QString& text)
{
    m_websiteProgress->setText(text);
}

void MainStatusBar::setLogText(const QString& text)
{
    m_logShown = true;
    m_log->setText(text);
}

QString MainStatusBar::logText() const
{
    return m_log->text();
}

// Follows one widget at a time, so the filter comes off the previous one first. Null ends the
// following, and the counters then keep the minimum width they last had.
void MainStatusBar::alignLogWith(QWidget* w)
{
    if (m_align)
        m_align->removeEventFilter(this);
    m_align = w;
    if (w)
        w->installEventFilter(this);
    updateLogIndent();
}

bool MainStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_align && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        updateLogIndent();
    return QStatusBar::eventFilter(watched, event);
}

void MainStatusBar::resizeEvent(QResizeEvent* event)
{
    QStatusBar::resizeEvent(event);
    updateLogIndent();
}

// Both positions are mapped to the window because the two widgets have different parents; the
// followed widget must therefore be inside this same window. With it at x = 300, the content at 0
// and a left margin of 10, the counters get at least 290, so the log starts at 10 + 290 = 300. A
// widget further left than the content's margin gives a negative value, which is raised to 0.
void MainStatusBar::updateLogIndent()
{
    if (!m_align)
        return;
    QWidget* top = window();
    const int left = m_content->layout()->contentsMargins().left();
    const int x = m_align->mapTo(top, QPoint(0, 0)).x() - m_content->mapTo(top, QPoint(0, 0)).x() - left;
    m_counters->setMinimumWidth(qMax(0, x));
}
