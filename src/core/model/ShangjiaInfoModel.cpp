/*
 * Stores the changed values of a record and then raises PropertyChanged with the property's name;
 * setting an equal value raises nothing. IsDoText and Status are worked out from the code in IsDo
 * on each call, so they hold no state of their own.
 */
#include "ShangjiaInfoModel.h"

#include "common/Lang.h"

void ShangjiaInfoModel::setCheck(bool value)
{
    if (m_Check == value)
        return;
    m_Check = value;
    PropertyChanged.Raise(this, QStringLiteral("Check"));
}

void ShangjiaInfoModel::setId(int value)
{
    if (m_Id == value)
        return;
    m_Id = value;
    PropertyChanged.Raise(this, QStringLiteral("Id"));
}

// Qt compares a null and an empty QString as equal, hence the extra isNull test.
void ShangjiaInfoModel::setIsDo(const QString& value)
{
    // Absent and empty are different codes here.
    if (m_IsDo == value && m_IsDo.isNull() == value.isNull())
        return;
    m_IsDo = value;
    // The text and the badge follow from the code, so they are raised too, after m_IsDo is set, as
    // a handler may read them at once.
    PropertyChanged.Raise(this, QStringLiteral("IsDo"));
    PropertyChanged.Raise(this, QStringLiteral("IsDoText"));
    PropertyChanged.Raise(this, QStringLiteral("Status"));
}

// The key numbers follow the test order (done, pending, deep), not the code values.
QString ShangjiaInfoModel::IsDoText() const
{
    if (m_IsDo == QLatin1String("1"))
        return Lang::T(QStringLiteral("FormMain_IsDoText_0"), QString(""));
    if (m_IsDo == QLatin1String("0"))
        return Lang::T(QStringLiteral("FormMain_IsDoText_1"), QString(""));
    if (m_IsDo == QLatin1String("2"))
        return Lang::T(QStringLiteral("FormMain_IsDoText_2"), QString(""));
    // Any other code, the absent one included, reads as failed here, while Status keeps that text
    // for "3" alone.
    return Lang::T(QStringLiteral("FormMain_IsDoText_3"), QString(""));
}

StatusBadge ShangjiaInfoModel::Status() const
{
    if (m_IsDo == QLatin1String("1"))
        return {BadgeState::Success, Lang::T(QStringLiteral("FormMain_IsDoText_0"), QString(""))};
    if (m_IsDo == QLatin1String("0"))
        return {BadgeState::Processing, Lang::T(QStringLiteral("FormMain_IsDoText_1"), QString(""))};
    if (m_IsDo == QLatin1String("2"))
        return {BadgeState::Default, Lang::T(QStringLiteral("FormMain_IsDoText_2"), QString(""))};
    if (m_IsDo == QLatin1String("3"))
        return {BadgeState::Error, Lang::T(QStringLiteral("FormMain_IsDoText_3"), QString(""))};
    return {BadgeState::Error, FallbackStatusText()};
}
