#pragma once

#include "model/Lead.h"
#include "model/LeadStatus.h"
#include "storage/StoreResult.h"

#include <optional>
#include <QDateTime>
#include <QDialog>

class DateRangePicker;
class MainWindow;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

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
    QPushButton* button_filter = nullptr;
    QPushButton* button_reset = nullptr;

    // The read's rows into the table, or its failure in a message; the filter ends here.
    void showFilterResult(const StoreRead<LeadList>& read);
    void runFilter();

    MainWindow* m_formMain;
    bool m_loaded = false;
    bool m_busy = false;
};
