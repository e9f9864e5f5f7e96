#pragma once

#include "model/TaskStatus.h"

#include <optional>
#include <QDateTime>
#include <QWidget>

class DateRangePicker;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The search bar over the keyword task table: keyword, country, status and a range of whole days.
class TaskSearchBar : public QWidget
{
    Q_OBJECT

public:
    struct Args
    {
        std::optional<QDateTime> start, end;
        QString keyword, country;
        std::optional<TaskStatus> status; // none: every status
    };

    explicit TaskSearchBar(QWidget* parent = nullptr);

    Args args() const;
    // Back to the first showing: no words, no days, pending tasks.
    void clear();
    void setSearchEnabled(bool on);

signals:
    // The search button, or Enter in a text box while the button is enabled.
    void searchRequested();

private:
    QLabel* label_keyword = nullptr;
    QLineEdit* input_keyword = nullptr;
    QLabel* label_country = nullptr;
    QLineEdit* input_country = nullptr;
    QLabel* label_Country_demo = nullptr;
    QLabel* label_Status = nullptr;
    QComboBox* select_zt = nullptr;
    QLabel* label_date = nullptr;
    DateRangePicker* datePickerRange_date = nullptr;
    QPushButton* button_key_search = nullptr;
};
