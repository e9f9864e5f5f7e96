#include "ContactBag.h"

QString ContactBag::Joined(const QString& separator) const
{
    QStringList distinct = Values();
    distinct.removeDuplicates();
    return distinct.join(separator);
}
