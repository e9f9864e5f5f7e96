#pragma once

#include <QPointer>
#include <QStatusBar>

class QLabel;

// The main window's bottom bar: total, keyword progress and website progress counters, then the
// log line. Laid out by a layout, so a longer text after a language change never clips.
class MainStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit MainStatusBar(QWidget* parent = nullptr);

    void setTotal(int total);
    void setKeywordProgress(int done, int total);
    // Cells of a split search; total 0 hides them. secondsLeft < 0: no estimate yet.
    void setCellProgress(int done, int total, int secondsLeft);
    void setWebsiteProgress(const QString& text);
    void setLogText(const QString& text);
    QString logText() const;
    // Whether a log text has been shown; before that the bar shows its waiting text.
    bool showsLog() const { return m_logShown; }
    // The log line starts where w starts (the window's right pane), or after the counters where
    // they need more room.
    void alignLogWith(QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateLogIndent();

    QPointer<QWidget> m_align;
    QWidget* m_content = nullptr;
    QWidget* m_counters = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_keywordProgress = nullptr;
    QLabel* m_websiteProgress = nullptr;
    QLabel* m_cellProgress = nullptr;
    QLabel* m_log = nullptr;
    bool m_logShown = false;
};
