/*
 * Builds a one-row filter bar and turns what the user entered into search criteria. The
 * constructor creates the controls, fills the status list and ties both the button and the Enter
 * key to one signal, searchRequested, which carries no data. A receiver reads the criteria through
 * args(), which takes them from the controls at that moment, so no second copy is kept here that
 * could go stale. The enabled state of the button is the one gate for both ways of starting a
 * search.
 */
#include "TaskSearchBar.h"

#include "common/Lang.h"
#include "keywords/DateRangePicker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QString T(const char* key, const QString& fallback)
{
    return Lang::T(QLatin1String(key), fallback);
}

} // namespace

TaskSearchBar::TaskSearchBar(QWidget* parent) : QWidget(parent)
{
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    label_keyword = new QLabel(QStringLiteral("关键词:"), this);
    label_keyword->setObjectName(QStringLiteral("label_keyword"));
    input_keyword = new QLineEdit(this);
    input_keyword->setObjectName(QStringLiteral("input_keyword"));
    label_country = new QLabel(QStringLiteral("国家:"), this);
    label_country->setObjectName(QStringLiteral("label_country"));
    input_country = new QLineEdit(this);
    input_country->setObjectName(QStringLiteral("input_country"));
    label_Country_demo = new QLabel(QStringLiteral("国家   支持模糊搜索  如:US"), this);
    label_Country_demo->setObjectName(QStringLiteral("label_Country_demo"));
    label_Status = new QLabel(QStringLiteral("状态:"), this);
    label_Status->setObjectName(QStringLiteral("label_Status"));
    select_zt = new QComboBox(this);
    select_zt->setObjectName(QStringLiteral("select_zt"));
    label_date = new QLabel(QStringLiteral("日期:"), this);
    label_date->setObjectName(QStringLiteral("label_date"));
    datePickerRange_date = new DateRangePicker(this);
    datePickerRange_date->setObjectName(QStringLiteral("datePickerRange_date"));
    button_key_search = new QPushButton(QStringLiteral("查询"), this);
    button_key_search->setObjectName(QStringLiteral("button_key_search"));
    // An auto-default button in a dialog is also clicked by Enter; together with the returnPressed
    // handlers below, one key press could then ask for two searches.
    button_key_search->setAutoDefault(false);
    for (QWidget* w : std::initializer_list<QWidget*>{
             label_keyword, input_keyword, label_country, input_country, label_Country_demo, label_Status,
             select_zt, label_date, datePickerRange_date, button_key_search})
        bar->addWidget(w);
    bar->addStretch(1);

    // The status list: pending first, then done, failed, every status.
    select_zt->addItem(T("Keyword_IsDoText_0", QStringLiteral("待处理")),
                       QVariant::fromValue(TaskStatus::Pending));
    select_zt->addItem(T("Keyword_IsDoText_1", QStringLiteral("已完成")),
                       QVariant::fromValue(TaskStatus::Done));
    select_zt->addItem(T("Keyword_IsDoText_2", QStringLiteral("失败")),
                       QVariant::fromValue(TaskStatus::Failed));
    select_zt->addItem(T("Keyword_IsDoText_3", QStringLiteral("全部"))); // no item data: every status
    select_zt->setCurrentIndex(0);

    connect(button_key_search, &QPushButton::clicked, this, &TaskSearchBar::searchRequested);
    for (QLineEdit* e : {input_keyword, input_country})
        connect(e, &QLineEdit::returnPressed, this, [this] {
            if (button_key_search->isEnabled())
                emit searchRequested();
        });
}

// Leaves start, end and status unset where there is nothing to filter by; a text box holding only
// spaces gives an empty string.
TaskSearchBar::Args TaskSearchBar::args() const
{
    Args a;
    a.keyword = input_keyword->text().trimmed();
    a.country = input_country->text().trimmed();
    // The last entry was added without item data, so its QVariant is invalid and a.status stays
    // empty.
    if (const QVariant status = select_zt->currentData(); status.isValid())
        a.status = status.value<TaskStatus>();
    if (const auto range = datePickerRange_date->Range()) {
        // Whole days: from the first day's start to the last second of the second day.
        a.start = QDateTime(range->first, QTime(0, 0, 0));
        // Going to the next midnight and back one second gives, for 3 May to 5 May, an end of 5
        // May 23:59:59; one day picked as both ends still covers that whole day.
        a.end = QDateTime(range->second.addDays(1), QTime(0, 0, 0)).addSecs(-1);
    }
    return a;
}

// Does not emit searchRequested, so a caller that wants fresh results has to start the search
// itself.
void TaskSearchBar::clear()
{
    datePickerRange_date->Clear();
    input_country->clear();
    input_keyword->clear();
    select_zt->setCurrentIndex(0);
}

void TaskSearchBar::setSearchEnabled(bool on)
{
    button_key_search->setEnabled(on);
}
