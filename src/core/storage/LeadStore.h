#pragma once

#include "model/KeywordTask.h"
#include "model/Lead.h"
#include "model/MinedContacts.h"
#include "storage/StoreResult.h"

#include <memory>
#include <mutex>
#include <optional>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

// The only code that touches the lead database. Every operation opens its own connection, callable
// from any thread; failures are written to the diagnostic output, never raised, and reported in
// the operation's result.
class JobProgress;
class LeadBackend;
class SqlCipherConnection;

class LeadStore
{
public:
    // What a merchant search selects; empty texts and unset values select every row.
    struct LeadQuery
    {
        std::optional<QDateTime> start, end;
        QString company, website, phone, phone2, email; // parts of the stored text
        std::optional<LeadStatus> status;               // Unknown: none of the known codes
        std::optional<double> minRating;
        std::optional<qint64> minReviewCount;
        bool hasWebsite = false;
        bool hasEmail = false;
        bool hasPhone = false; // the listing's phone or a mined one
        bool hideClosed = false;
        bool unclaimedOnly = false;
        // A page of the rows in id order: ids after afterId up to throughId, at most `limit` rows
        // (0: no bound).
        std::optional<int> afterId, throughId;
        int limit = 0;
    };

    // The schema version (PRAGMA user_version) InitializeDatabase brings a database to.
    static int SchemaVersion();

    static StoreResult InitializeDatabase();
    // A connection set up as every operation here sets one up, and the lock this process's writers
    // take: for the stores of the database's other tables.
    static bool OpenConnection(SqlCipherConnection& db);
    static std::mutex& WriteLock();
    // Completes with the records that were newly inserted, in input order.
    static QFuture<LeadList> InsertLeadsAsync(const LeadList& infolist);
    // The same work, on the calling thread; a failure stores nothing and answers no records.
    static LeadList InsertNewLeads(const LeadList& infolist);
    // The same, telling a failure apart from a batch that held only known records.
    static StoreRead<LeadList> InsertLeads(const LeadList& infolist);

    // No status: every status; Unknown: the rows whose code is none of the known ones.
    static StoreRead<LeadList> SearchLeads(const std::optional<QDateTime>& start = std::nullopt,
                                           const std::optional<QDateTime>& end = std::nullopt,
                                           const QString& company = {}, const QString& website = {},
                                           const QString& phone = {}, const QString& phone2 = {},
                                           const QString& email = {},
                                           const std::optional<LeadStatus>& status = std::nullopt,
                                           JobProgress* progress = nullptr);
    // With `progress`, the rows read are counted there and a cancel request ends the read early.
    static StoreRead<LeadList> SearchLeads(const LeadQuery& query, JobProgress* progress = nullptr);
    // SearchLeads over a large table: the id range is cut into `parts` reads that run at once, each
    // on its own connection, and their rows are joined in id order. 0 parts: one per core, up to 4.
    static StoreRead<LeadList> SearchLeadsInParts(const LeadQuery& query, JobProgress* progress = nullptr,
                                                  int parts = 0);
    // A stored lead's id and status: what the table keeps of a row it does not show.
    struct LeadKey
    {
        int id = 0;
        LeadStatus status = LeadStatus::Pending;
    };
    // The ids and statuses of the rows SearchLeads would read, in id order; local files only.
    static StoreRead<QList<LeadKey>> SearchLeadKeys(const LeadQuery& query, JobProgress* progress = nullptr);
    // SearchLeadKeys in parts, as SearchLeadsInParts reads.
    static StoreRead<QList<LeadKey>> SearchLeadKeysInParts(const LeadQuery& query,
                                                           JobProgress* progress = nullptr, int parts = 0);
    // The stored leads of these ids, in the order given; ids no longer stored are left out. Local
    // files only.
    static StoreRead<LeadList> ReadLeadsByIds(const QList<int>& ids);
    // What a mining run needs of rows not in memory: the website, and the place and search
    // countries its phone numbers are read in.
    struct LeadSite
    {
        QString website, countryCode, sourceCountry;
    };
    // Those of these ids, in the order given, empty for ids no longer stored. Long lists are read
    // in parts at once. Local files only.
    static StoreRead<QList<LeadSite>> ReadLeadSites(const QList<int>& ids);
    // The highest stored lead id, 0 when none is stored: the end of a read in pages.
    static StoreRead<int> LastLeadId();
    // SearchLeads's rows alone.
    static LeadList SearchLeadRows(const std::optional<QDateTime>& start = std::nullopt,
                                   const std::optional<QDateTime>& end = std::nullopt,
                                   const QString& company = {}, const QString& website = {},
                                   const QString& phone = {}, const QString& phone2 = {},
                                   const QString& email = {},
                                   const std::optional<LeadStatus>& status = std::nullopt);
    // An Unknown status keeps the code the row holds.
    static StoreResult UpdateLead(const Lead& info);
    // A mining result: status and time, and the contact fields when they were mined.
    static StoreResult UpdateMined(const MinedContacts& mined);
    // Unknown has no code to write: a failure, nothing changes.
    static StoreResult SetLeadsStatus(const QList<int>& ids, LeadStatus status);
    static StoreResult DeleteLeads(const QList<int>& ids);
    static StoreResult DeleteAllLeads();

    static StoreResult AddKeywordTasks(const KeywordTaskList& itemlist);
    // No status: every status; Unknown: the rows whose code is none of the known ones.
    static StoreRead<KeywordTaskList>
    SearchKeywordTasks(const std::optional<QDateTime>& start = std::nullopt,
                       const std::optional<QDateTime>& end = std::nullopt, const QString& keyword = {},
                       const QString& country = {}, const std::optional<TaskStatus>& status = std::nullopt);
    // SearchKeywordTasks' rows alone.
    static KeywordTaskList SearchKeywordTaskRows(const std::optional<QDateTime>& start = std::nullopt,
                                                 const std::optional<QDateTime>& end = std::nullopt,
                                                 const QString& keyword = {}, const QString& country = {},
                                                 const std::optional<TaskStatus>& status = std::nullopt);
    static StoreResult ResetKeywordTasks(const QList<int>& ids);
    static StoreResult DeleteKeywordTasks(const QList<int>& ids);
    static StoreResult CountKeywordTaskError(int id);
    // Unknown has no code to write: a failure, nothing changes.
    static StoreResult SetKeywordTaskStatus(int id, TaskStatus status);

    static StoreResult FlushAndClose();

    // The store the operations above go to; none: the local files. Chosen once at start, before
    // any worker runs. The other tables' stores (OpenConnection) stay local.
    static void UseBackend(std::shared_ptr<LeadBackend> backend);
    static std::shared_ptr<LeadBackend> Backend();
    // The local files behind the same interface, whatever backend is chosen.
    static std::shared_ptr<LeadBackend> LocalBackend();
};
