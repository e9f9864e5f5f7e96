/*
 * Change notification and status display for one keyword row. The setters return early when
 * nothing changes; otherwise they store first and raise PropertyChanged afterwards, so a handler
 * reads the new value.
 */
#include "KeyWordListModel.h"

#include "common/Lang.h"

QString KeyWordListModel::MakeUniqueid(const QString& keyword, const QString& city, const QString& state,
                                       const QString& country)
{
    return keyword + city + state + country;
}

void KeyWordListModel::setId(int value)
{
    if (m_Id == value)
        return;
    m_Id = value;
    PropertyChanged.Raise(this, QStringLiteral("Id"));
}

void KeyWordListModel::setCheck(bool value)
{
    if (m_Check == value)
        return;
    m_Check = value;
    PropertyChanged.Raise(this, QStringLiteral("Check"));
}

void KeyWordListModel::setIsDo(const QString& value)
{
    // QString treats null and empty as equal, so the null flags are compared too; otherwise a
    // change between them would be lost.
    if (m_IsDo == value && m_IsDo.isNull() == value.isNull())
        return;
    m_IsDo = value;
    PropertyChanged.Raise(this, QStringLiteral("IsDo"));
    // IsDoText and Status are computed from m_IsDo, so their listeners must be told as well.
    PropertyChanged.Raise(this, QStringLiteral("IsDoText"));
    PropertyChanged.Raise(this, QStringLiteral("Status"));
}

QString KeyWordListModel::IsDoText() const
{
    return Status().text;
}

// Tested in the order done, pending, failed; the keys carry their code's number.
StatusBadge KeyWordListModel::Status() const
{
    if (m_IsDo == QLatin1String("1"))
        return {BadgeState::Success, Lang::T(QStringLiteral("Keyword_IsDoText_1"), QString(""))};
    if (m_IsDo == QLatin1String("0"))
        return {BadgeState::Processing, Lang::T(QStringLiteral("Keyword_IsDoText_0"), QString(""))};
    if (m_IsDo == QLatin1String("2"))
        return {BadgeState::Error, Lang::T(QStringLiteral("Keyword_IsDoText_2"), QString(""))};
    // Any other code, null or empty included, ends here.
    return {BadgeState::Neutral, FallbackStatusText()};
}
