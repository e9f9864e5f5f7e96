#pragma once

#include <optional>
#include <QDate>
#include <QWidget>
#include <utility>

class QDateEdit;
class QToolButton;

// Two date fields, from and to, that may both be empty. Only a range that holds both dates is a
// range; the clear button empties both.
class DateRangePicker : public QWidget
{
    Q_OBJECT

public:
    explicit DateRangePicker(QWidget* parent = nullptr);

    // Both dates, earlier first; none unless both fields hold a date.
    std::optional<std::pair<QDate, QDate>> Range() const;
    void SetRange(const QDate& from, const QDate& to);
    void Clear();

    QDateEdit* fromEdit() const { return m_from; }
    QDateEdit* toEdit() const { return m_to; }

signals:
    void rangeChanged();

private:
    QDateEdit* makeEdit();
    static bool isEmpty(const QDateEdit* e);

    QDateEdit* m_from;
    QDateEdit* m_to;
    QToolButton* m_clear;
};
