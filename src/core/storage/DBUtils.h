#pragma once

#include "model/KeywordTask.h"
#include "model/MinedContacts.h"
#include "model/Lead.h"
#include "storage/StoreResult.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

// The only code that touches the lead database. Every operation opens its own connection, callable
// from any thread; failures are written to the diagnostic output, never raised, and reported in
// the operation's result.
class DBUtils
{
public:
    static StoreResult InitializeDatabase();
    // Completes with the records that were newly inserted, in input order.
    static QFuture<LeadList> InsertShangjiainfoToDatabaseAsync(const LeadList& infolist);
    // The same work, on the calling thread; a failure stores nothing and answers no records.
    static LeadList InsertShangjiainfoToDatabase(const LeadList& infolist);
    // The same, telling a failure apart from a batch that held only known records.
    static StoreRead<LeadList> InsertShangjiainfo(const LeadList& infolist);

    static StoreRead<LeadList> SearchShangjiainfo(const std::optional<QDateTime>& start = std::nullopt,
                                                          const std::optional<QDateTime>& end = std::nullopt,
                                                          const QString& company = {}, const QString& website = {},
                                                          const QString& phone = {}, const QString& phone2 = {},
                                                          const QString& email = {}, const QString& isdo = {});
    // SearchShangjiainfo's rows alone.
    static LeadList GetAllData_main_by_search(const std::optional<QDateTime>& start = std::nullopt,
                                                      const std::optional<QDateTime>& end = std::nullopt,
                                                      const QString& company = {}, const QString& website = {},
                                                      const QString& phone = {}, const QString& phone2 = {},
                                                      const QString& email = {}, const QString& isdo = {});
    static StoreResult UpdateInfo(const Lead& info);
    // A mining result: status and time, and the contact fields when they were mined.
    static StoreResult UpdateMined(const MinedContacts& mined);
    static StoreResult Update_shangjiainfo_reset_Byids(const QList<int>& ids, const QString& isdo);
    static StoreResult Deleteshangjiainfo_Byids(const QList<int>& ids);
    static StoreResult ClearAllData_Shangjiainfo();

    static StoreResult AddToKeyWordList(const KeywordTaskList& itemlist);
    static StoreRead<KeywordTaskList> SearchKeywords(const std::optional<QDateTime>& start = std::nullopt,
                                                 const std::optional<QDateTime>& end = std::nullopt,
                                                 const QString& keyword = {}, const QString& country = {},
                                                 const QString& isdo = {});
    // SearchKeywords' rows alone.
    static KeywordTaskList GetAllData_keyword_by_search(const std::optional<QDateTime>& start = std::nullopt,
                                                    const std::optional<QDateTime>& end = std::nullopt,
                                                    const QString& keyword = {}, const QString& country = {},
                                                    const QString& isdo = {});
    static StoreResult UpdateKeywords_reset_Byids(const QList<int>& ids);
    static StoreResult DeleteKeywords_Byids(const QList<int>& ids);
    static StoreResult UpdateKeywords_ERRCount_Byid(int id);
    static StoreResult UpdateKeywords_IsDo_Byid(int id, const QString& isdo_zt);

    static StoreResult FlushAndClose();
};
