#include "DateRangePicker.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// The day before any real date stands for "no date"; it shows as blank.
const QDate kNoDate(1900, 1, 1);

// A blank field starts from today: its calendar opens on today's month and the first step of the
// arrows or the wheel gives today, not a day in 1900.
class BlankableDateEdit : public QDateEdit
{
public:
    using QDateEdit::QDateEdit;

    void stepBy(int steps) override
    {
        if (date() <= kNoDate) {
            setDate(QDate::currentDate());
            return;
        }
        QDateEdit::stepBy(steps);
    }

protected:
    StepEnabled stepEnabled() const override
    {
        if (date() <= kNoDate)
            return StepUpEnabled | StepDownEnabled;
        return QDateEdit::stepEnabled();
    }
};

// Turns a blank field's calendar to today's month each time it opens.
class CalendarOnToday : public QObject
{
public:
    CalendarOnToday(QDateEdit* edit) : QObject(edit), m_edit(edit) {}

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show && m_edit->date() <= kNoDate)
            m_edit->calendarWidget()->setCurrentPage(QDate::currentDate().year(),
                                                     QDate::currentDate().month());
        return false;
    }

private:
    QDateEdit* m_edit;
};

} // namespace

DateRangePicker::DateRangePicker(QWidget* parent) : QWidget(parent)
{
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    m_from = makeEdit();
    m_from->setObjectName(QStringLiteral("datePickerRange_date_from"));
    m_to = makeEdit();
    m_to->setObjectName(QStringLiteral("datePickerRange_date_to"));
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("datePickerRange_date_clear"));
    m_clear->setText(QStringLiteral("×"));
    m_clear->setAutoRaise(true);
    lay->addWidget(m_from);
    lay->addWidget(new QLabel(QStringLiteral("~"), this));
    lay->addWidget(m_to);
    lay->addWidget(m_clear);
    connect(m_clear, &QToolButton::clicked, this, &DateRangePicker::Clear);
}

QDateEdit* DateRangePicker::makeEdit()
{
    auto* e = new BlankableDateEdit(this);
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    e->setCalendarPopup(true);
    e->setMinimumDate(kNoDate);
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDate(kNoDate);
    e->setMinimumWidth(110);
    // The popup is the calendar's window; it is shown again at each opening.
    QCalendarWidget* calendar = e->calendarWidget();
    auto* filter = new CalendarOnToday(e);
    calendar->installEventFilter(filter);
    if (calendar->window() != calendar)
        calendar->window()->installEventFilter(filter);
    connect(e, &QDateEdit::dateChanged, this, &DateRangePicker::rangeChanged);
    return e;
}

bool DateRangePicker::isEmpty(const QDateEdit* e)
{
    return e->date() <= kNoDate;
}

std::optional<std::pair<QDate, QDate>> DateRangePicker::Range() const
{
    if (isEmpty(m_from) || isEmpty(m_to))
        return std::nullopt;
    QDate a = m_from->date();
    QDate b = m_to->date();
    if (b < a)
        std::swap(a, b);
    return std::make_pair(a, b);
}

void DateRangePicker::SetRange(const QDate& from, const QDate& to)
{
    m_from->setDate(from.isValid() ? from : kNoDate);
    m_to->setDate(to.isValid() ? to : kNoDate);
}

void DateRangePicker::Clear()
{
    SetRange(QDate(), QDate());
}
