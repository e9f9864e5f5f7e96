#pragma once

#include <memory>
#include <QTimer>
#include <QWidget>

class JobProgress;
class QLabel;
class QProgressBar;
class QPushButton;

// Half-transparent panel over a widget. Alone it shows a turning 32 x 32 loading picture; with a
// job it shows a panel instead: what the job does, a bar with its counts and a Cancel button.
// The job's counts are read on a timer of this widget's thread, so the screen follows at most
// UpdatesPerSecond times a second however fast the job counts.
class LoadingOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int IconSize = 32;
    static constexpr int UpdatesPerSecond = 10;

    explicit LoadingOverlay(QWidget* over);
    QWidget* icon() const { return m_icon; }

    // Shows the panel for `job` under `title` (and the overlay, when hidden); Cancel asks the job
    // to stop. endJob() takes the panel away; the overlay stays as it was asked to be.
    void showJob(const QString& title, std::shared_ptr<JobProgress> job);
    void endJob();
    bool isJobShown() const { return m_job != nullptr; }
    // The panel's texts and bar, as last updated.
    QString jobText() const;
    QProgressBar* jobBar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The text of a job's state: its stage and counts, in the user's language.
    static QString StageText(const JobProgress& job);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeIcon();
    void refreshJob();
    QWidget* m_icon;
    QWidget* m_panel;
    QLabel* m_title;
    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    QTimer m_refresh;
    std::shared_ptr<JobProgress> m_job;
};
