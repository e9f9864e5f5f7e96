#include "DateRangePicker.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// The day before any real date stands for "no date"; it shows as blank.
const QDate kNoDate(1900, 1, 1);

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
    auto* e = new QDateEdit(this);
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    e->setCalendarPopup(true);
    e->setMinimumDate(kNoDate);
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDate(kNoDate);
    e->setMinimumWidth(110);
    // A blank field opens its calendar on today, not on the "no date" day.
    connect(e->calendarWidget(), &QCalendarWidget::currentPageChanged, this, [e](int year, int) {
        if (year == kNoDate.year() && e->date() == kNoDate)
            e->calendarWidget()->setCurrentPage(QDate::currentDate().year(), QDate::currentDate().month());
    });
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
