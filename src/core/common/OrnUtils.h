#pragma once

#include <QString>

class OrnUtils
{
public:
    // Local wall-clock time as "yyyy-MM-dd HH:mm:ss"; sorts correctly as plain text.
    static QString GetLocalTimeString();

    // Uniform in [minMs, maxMs); minMs when the bounds are equal or reversed.
    static int GetRandomInt(int minMs, int maxMs);

    // The per-user data folder (…/Brenhall/trevasko), created on every call; empty on failure.
    static QString GetAppDataFullPath();
    // A folder used in place of the per-user one (the command line's --data-dir); empty: none.
    static void SetAppDataFolderOverride(const QString& folder);
    static QString GetAppDataFullPathByFileName(const QString& filename);
    static QString GetAppDataFullPathByFolderName(const QString& FolderName);

    // The platform's local application data folder, before the maker and product folders.
    static QString LocalAppDataRoot();
};
