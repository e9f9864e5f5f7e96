/*
 * Supplies the local time, random integers and paths in the data folder. GetAppDataFullPath picks
 * the override if one is set, otherwise the platform root plus company and product name, and the
 * file and folder variants build on its result. An empty string means failure and is passed on by
 * each of them.
 */
#include "OrnUtils.h"

#include "config/AppInfo.h"
#include "platform/Platform.h"

#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>

QString OrnUtils::GetLocalTimeString()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int OrnUtils::GetRandomInt(int minMs, int maxMs)
{
    // The generator needs a lower bound below the upper one, so equal or reversed bounds are
    // answered here.
    if (maxMs <= minMs)
        return minMs;
    // With bounds 100 and 103 the result is 100, 101 or 102. The 64-bit overload is used because
    // the distance between two ints may not fit in an int.
    return static_cast<int>(
        QRandomGenerator::global()->bounded(static_cast<qint64>(minMs), static_cast<qint64>(maxMs)));
}

QString OrnUtils::LocalAppDataRoot()
{
    return Platform::UserDataRoot();
}

namespace {
QString& dataFolderOverride()
{
    static QString folder;
    return folder;
}
} // namespace

void OrnUtils::SetAppDataFolderOverride(const QString& folder)
{
    // Made absolute now, so that a later change of the working directory does not move the data
    // folder.
    dataFolderOverride() = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
}

QString OrnUtils::GetAppDataFullPath()
{
    // An override that cannot be created gives an empty path; there is no fall-back to the
    // per-user folder.
    if (const QString& folder = dataFolderOverride(); !folder.isEmpty())
        return QDir().mkpath(folder) ? QDir::toNativeSeparators(folder) : QString();
    const QString root = LocalAppDataRoot();
    if (root.isEmpty())
        return {};
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + AppInfo::companyName() + QLatin1Char('/') +
                                         AppInfo::productName());
    if (!QDir().mkpath(path))
        return {};
    return QDir::toNativeSeparators(path);
}

QString OrnUtils::GetAppDataFullPathByFileName(const QString& filename)
{
    const QString dir = GetAppDataFullPath();
    if (dir.isEmpty() || filename.isEmpty())
        return {};
    // Only the folder is created; the file itself may not exist yet.
    return dir + QDir::separator() + filename;
}

QString OrnUtils::GetAppDataFullPathByFolderName(const QString& FolderName)
{
    const QString dir = GetAppDataFullPath();
    if (dir.isEmpty() || FolderName.isEmpty())
        return {};
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(dir) + QLatin1Char('/') + FolderName);
    if (!QDir().mkpath(path))
        return {};
    return QDir::toNativeSeparators(path);
}
