#include "KeywordTaskStore.h"

#include "common/Lang.h"
#include "storage/LeadStore.h"

#include <stdexcept>

namespace {
// A run that went on past a failed read or write would report no pending tasks, or search the
// same task for ever: it ends with the store's reason instead.
void throwIfFailed(const StoreResult& result, const char* key, const char* fallback)
{
    if (!result)
        throw std::runtime_error(
            Lang::T(QString::fromLatin1(key), QString::fromUtf8(fallback)).arg(result.error).toStdString());
}
} // namespace

KeywordTaskList KeywordTaskStore::GetPendingTasks()
{
    StoreRead<KeywordTaskList> read =
        LeadStore::SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, TaskStatus::Pending);
    throwIfFailed(read.result, "KeywordTaskStore_read_failed", "The keyword tasks could not be read: %1");
    return read.rows;
}

void KeywordTaskStore::CountKeywordTaskError(int id)
{
    throwIfFailed(LeadStore::CountKeywordTaskError(id), "KeywordTaskStore_save_failed",
                  "The state of a keyword task could not be saved: %1");
}

void KeywordTaskStore::SetKeywordTaskStatus(int id, TaskStatus status)
{
    throwIfFailed(LeadStore::SetKeywordTaskStatus(id, status), "KeywordTaskStore_save_failed",
                  "The state of a keyword task could not be saved: %1");
}

void KeywordTaskStore::FlushAndClose()
{
    LeadStore::FlushAndClose();
}
