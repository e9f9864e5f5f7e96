#pragma once

#include "LeadTableView.h"
#include "model/Lead.h"
#include "model/LeadStatus.h"
#include "storage/StoreResult.h"

#include <optional>
#include <QDateTime>
#include <QDialog>

class DateRangePicker;
class MainWindow;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Narrows the main window's result table to the stored merchants matching a few fields. The query
// runs on a pool thread; the window stays open for further filtering.
class FilterDialog : public QDialog
{
    Q_OBJECT
public:
    static inline const QString StateSearching = QStringLiteral("searching");
    static inline const QString StateSearchingEnded = QStringLiteral("searching_end");

    explicit FilterDialog(MainWindow* form_main);

    void FormFilter_Load();
    void button_filter_Click();
    void button_reset_Click();
    void SetSearchUIs_EnabledByType(const QString& type1);

    // The query's arguments as the filter reads them from the fields.
    struct SearchArgs
    {
        std::optional<QDateTime> start, end;
        QString company, website, phone, phone2, email;
        std::optional<LeadStatus> status; // none: every status
        std::optional<double> minRating;  // none: any rating
        std::optional<qint64> minReviewCount;
        bool hasWebsite = false, hasEmail = false, hasPhone = false;
        bool hideClosed = false, unclaimedOnly = false;
    };
    SearchArgs CurrentSearchArgs() const;
    // The filter in words for the main window ("Company contains “Acme”, Status is Done"), in the
    // current language; empty when it narrows nothing.
    static QString Describe(const SearchArgs& args);

    bool isBusy() const { return m_busy; }

signals:
    // A filter or reset command has ended (the table shows its result).
    void filterFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* label_createdon = nullptr;
    DateRangePicker* datePickerRange_Createdon = nullptr;
    QLabel* label_company = nullptr;
    QLineEdit* input_company = nullptr;
    QLabel* label_website = nullptr;
    QLineEdit* input_website = nullptr;
    QLabel* label_phone = nullptr;
    QLineEdit* input_phone = nullptr;
    QLabel* label_phone2 = nullptr;
    QLineEdit* input_phone2 = nullptr;
    QLabel* label_email = nullptr;
    QLineEdit* input_email = nullptr;
    QLabel* label_filter_zt = nullptr;
    QComboBox* select_zt = nullptr;
    QLabel* label_min_rating = nullptr;
    QDoubleSpinBox* input_min_rating = nullptr; // 0 = any
    QLabel* label_min_reviews = nullptr;
    QSpinBox* input_min_reviews = nullptr; // 0 = any
    QCheckBox* check_has_website = nullptr;
    QCheckBox* check_has_email = nullptr;
    QCheckBox* check_has_phone = nullptr;
    QCheckBox* check_hide_closed = nullptr;
    QCheckBox* check_unclaimed_only = nullptr;
    QPushButton* button_filter = nullptr;
    QPushButton* button_reset = nullptr;

    // The count of the rows now shown, or that the table is as it was; the filter ends here.
    void showFilterResult(const LeadTableView::FilterEnd& end);
    void runFilter();

    MainWindow* m_formMain;
    bool m_loaded = false;
    bool m_busy = false;
};
