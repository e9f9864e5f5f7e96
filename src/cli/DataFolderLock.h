#pragma once

#include "SingleInstanceLock.h"

#include <QString>

// The window's single-instance lock, taken by the commands that change the data folder. The
// command line writes its name and process id into the lock file while it holds it, so a refusal
// can say which program has the folder; the window writes nothing there.
class DataFolderLock
{
public:
    static QString LockFilePath();

    DataFolderLock();
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // False with the refusal text in `error`.
    bool TryAcquire(QString* error);

private:
    SingleInstanceLock m_lock;
};
