#pragma once

#include "storage/LeadStore.h"

// The lead and keyword-task operations a store offers, with LeadStore's meanings: the local
// encrypted files, or a server shared by a team. Callable from any thread.
class LeadBackend
{
public:
    virtual ~LeadBackend() = default;

    virtual StoreResult InitializeDatabase() = 0;
    // The records that were newly inserted, in input order, carrying their new ids.
    virtual StoreRead<LeadList> InsertLeads(const LeadList& infolist) = 0;
    virtual StoreRead<LeadList> SearchLeads(const LeadStore::LeadQuery& query, JobProgress* progress) = 0;
    virtual StoreResult UpdateLead(const Lead& info) = 0;
    virtual StoreResult UpdateMined(const MinedContacts& mined) = 0;
    virtual StoreResult SetLeadsStatus(const QList<int>& ids, LeadStatus status) = 0;
    virtual StoreResult DeleteLeads(const QList<int>& ids) = 0;
    virtual StoreResult DeleteAllLeads() = 0;

    virtual StoreResult AddKeywordTasks(const KeywordTaskList& itemlist) = 0;
    virtual StoreRead<KeywordTaskList> SearchKeywordTasks(const std::optional<QDateTime>& start,
                                                          const std::optional<QDateTime>& end,
                                                          const QString& keyword, const QString& country,
                                                          const std::optional<TaskStatus>& status) = 0;
    virtual StoreResult ResetKeywordTasks(const QList<int>& ids) = 0;
    virtual StoreResult DeleteKeywordTasks(const QList<int>& ids) = 0;
    virtual StoreResult CountKeywordTaskError(int id) = 0;
    virtual StoreResult SetKeywordTaskStatus(int id, TaskStatus status) = 0;

    virtual StoreResult FlushAndClose() = 0;
};
