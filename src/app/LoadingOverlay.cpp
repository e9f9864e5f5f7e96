/*
 * Covers a widget with a translucent sheet that carries either a spinner or a job panel. Showing a
 * job keeps a shared pointer to it, swaps the spinner for the panel and starts a timer; each tick
 * pulls the job's stage and counts into the label and bar until the job is ended, which swaps the
 * two back. Cancelling runs the other way, from the button to the job, and the panel stays up
 * until that end call. The geometry follows the covered widget through an event filter, and a
 * resize of the overlay places both children again.
 */
#include "LoadingOverlay.h"

#include "common/JobProgress.h"
#include "common/Lang.h"
#include "export/WorkbookLimits.h"

#include <algorithm>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The animated picture: twelve spokes whose brightness turns round.
class Spinner : public QWidget
{
public:
    explicit Spinner(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(LoadingOverlay::IconSize, LoadingOverlay::IconSize);
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // Wraps at 12, so a full turn takes 12 x 80 ms = 960 ms.
            m_step = (m_step + 1) % 12;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is visible, so a hidden overlay causes no repaints.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            QColor c(63, 81, 181);
            // Adding 12 keeps the left side of % from going negative. At step 3, spoke 3 gets 0
            // and is faintest (0.15), while spoke 2 gets 11 and is fully opaque, so the bright end
            // moves on by one spoke a tick.
            c.setAlphaF(0.15 + 0.85 * ((i - m_step + 12) % 12) / 11.0);
            p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
            // The round cap of the 3 px pen reaches 15.5 px from the centre, just inside the 16 px
            // half of the icon.
            p.drawLine(QPointF(0, -8), QPointF(0, -14));
            p.rotate(30);
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

QString T(const char* key, const char* fallback)
{
    return Lang::T(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

} // namespace

LoadingOverlay::LoadingOverlay(QWidget* over)
    : QWidget(over), m_icon(new Spinner(this)), m_panel(new QFrame(this)), m_title(new QLabel(m_panel)),
      m_text(new QLabel(m_panel)), m_bar(new QProgressBar(m_panel)), m_cancel(new QPushButton(m_panel)),
      m_refresh(this)
{
    m_icon->setObjectName(QStringLiteral("loadingIcon_mobile"));
    setAttribute(Qt::WA_NoSystemBackground);
    // An explicit hide keeps the overlay down when the parent is shown later; it appears only when
    // asked for.
    hide();
    setGeometry(over->rect());
    // The overlay is in no layout, so the parent's resize events are its only way to keep covering
    // it.
    over->installEventFilter(this);

    auto* frame = static_cast<QFrame*>(m_panel);
    frame->setObjectName(QStringLiteral("jobPanel"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    m_title->setObjectName(QStringLiteral("jobTitle"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_text->setObjectName(QStringLiteral("jobText"));
    m_bar->setObjectName(QStringLiteral("jobBar"));
    m_bar->setTextVisible(false);
    m_cancel->setObjectName(QStringLiteral("jobCancel"));
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(m_title);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    m_panel->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_job)
            return;
        m_job->cancel();
        // Shows the cancelling text and disables the button at once instead of at the next tick.
        refreshJob();
    });

    m_refresh.setInterval(1000 / UpdatesPerSecond);
    connect(&m_refresh, &QTimer::timeout, this, &LoadingOverlay::refreshJob);
    placeIcon();
}

// A job already shown is simply replaced. The pointer has to be set before refreshJob(), which
// does nothing without one. The button's text is looked up here, not in the constructor, so each
// job gets the language in use when it starts.
void LoadingOverlay::showJob(const QString& title, std::shared_ptr<JobProgress> job)
{
    m_job = std::move(job);
    m_title->setText(title);
    m_cancel->setText(T("MesageButton_Cancel", "Cancel"));
    m_cancel->setEnabled(true);
    m_icon->hide();
    m_panel->show();
    m_panel->adjustSize();
    placeIcon();
    refreshJob();
    m_refresh.start();
    show();
    // Siblings created after the overlay would otherwise lie on top of it.
    raise();
}

// Gives up this widget's share of the job, after which isJobShown() is false. The label is not
// cleared, so jobText() still returns the last state shown.
void LoadingOverlay::endJob()
{
    m_refresh.stop();
    m_job.reset();
    m_panel->hide();
    m_icon->show();
}

QString LoadingOverlay::jobText() const
{
    return m_text->text();
}

QString LoadingOverlay::StageText(const JobProgress& job)
{
    using WorkbookLimits::Grouped;
    // Checked before the stage, so a cancelled job reads as cancelling wherever it is while it
    // winds down.
    if (job.isCancelled())
        return T("Job_cancelling", "Cancelling…");
    switch (job.stage()) {
    case JobProgress::Stage::Starting:
        break;
    case JobProgress::Stage::Reading:
        return T("Job_stage_reading", "%1 rows read").arg(Grouped(job.done()));
    case JobProgress::Stage::Storing:
        return T("Job_stage_storing", "%1 of %2 rows stored").arg(Grouped(job.done()), Grouped(job.total()));
    case JobProgress::Stage::Writing:
        return T("Job_stage_writing", "%1 of %2 rows written").arg(Grouped(job.done()), Grouped(job.total()));
    case JobProgress::Stage::Finishing:
        return T("Job_stage_finishing", "Finishing the file…");
    }
    return T("Job_stage_starting", "Starting…");
}

// The only place where a job's counts reach the screen.
void LoadingOverlay::refreshJob()
{
    if (!m_job)
        return;
    m_text->setText(StageText(*m_job));
    const qint64 total = m_job->total();
    // Only these two stages measure against a total; the test for a positive total also guards the
    // division below.
    const bool counted = total > 0 && (m_job->stage() == JobProgress::Stage::Storing ||
                                       m_job->stage() == JobProgress::Stage::Writing);
    if (counted) {
        constexpr int Steps = 1000;
        m_bar->setRange(0, Steps);
        // Scaled to thousandths because the bar takes int while the counts are 64-bit: 1500 of
        // 6000 gives 250. Multiplying first keeps the fraction, and the min holds a count that
        // overshoots its total at 1000.
        m_bar->setValue(static_cast<int>(std::min<qint64>(m_job->done(), total) * Steps / total));
    } else {
        m_bar->setRange(0, 0); // turning: the total is not known
    }
    m_cancel->setEnabled(!m_job->isCancelled()); // a request cannot be taken back
}

bool LoadingOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void LoadingOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(240, 240, 240, 128));
}

void LoadingOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeIcon();
}

// Centred across, a little above the middle; the job panel likewise, kept inside the overlay.
void LoadingOverlay::placeIcon()
{
    const int x = (width() - IconSize) / 2;
    // The factor lifts the icon above the middle: in a height of 400, (400 - 32) / 2 = 184 becomes
    // 156.
    const int y = static_cast<int>(((height() - IconSize) / 2) * 0.85);
    m_icon->move(x, y);
    // Set before the size is read below, since it changes the width being centred. An overlay 300
    // wide gives 276, one 1000 wide gives 360. Under 160 the panel is wider than the overlay, and
    // the max with 0 keeps its left edge in view.
    m_panel->setFixedWidth(std::clamp(width() - 24, 160, 360)); // fits a small window too
    const QSize panel = m_panel->size();
    m_panel->move(std::max(0, (width() - panel.width()) / 2),
                  std::max(0, static_cast<int>(((height() - panel.height()) / 2) * 0.85)));
}
