#pragma once

#include "model/KeyWordListModel.h"
#include "model/MinedContacts.h"
#include "model/ShangjiaInfoModel.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

// The only code that touches the lead database. Every operation opens its own connection, callable
// from any thread; failures are written to the diagnostic output and never raised.
class DBUtils
{
public:
    static void InitializeDatabase();
    // Completes with the records that were newly inserted, in input order.
    static QFuture<ShangjiaInfoList> InsertShangjiainfoToDatabaseAsync(const ShangjiaInfoList& infolist);
    // The same work, on the calling thread.
    static ShangjiaInfoList InsertShangjiainfoToDatabase(const ShangjiaInfoList& infolist);
    static ShangjiaInfoList GetAllData_main_by_search(const std::optional<QDateTime>& start = std::nullopt,
                                                      const std::optional<QDateTime>& end = std::nullopt,
                                                      const QString& company = {}, const QString& website = {},
                                                      const QString& phone = {}, const QString& phone2 = {},
                                                      const QString& email = {}, const QString& isdo = {});
    static void UpdateInfo(const ShangjiaInfoModel& info);
    // A mining result: status and time, and the contact fields when they were mined.
    static void UpdateMined(const MinedContacts& mined);
    static void Update_shangjiainfo_reset_Byids(const QList<int>& ids, const QString& isdo);
    static void Deleteshangjiainfo_Byids(const QList<int>& ids);
    static void ClearAllData_Shangjiainfo();

    static void AddToKeyWordList(const KeyWordList& itemlist);
    static KeyWordList GetAllData_keyword_by_search(const std::optional<QDateTime>& start = std::nullopt,
                                                    const std::optional<QDateTime>& end = std::nullopt,
                                                    const QString& keyword = {}, const QString& country = {},
                                                    const QString& isdo = {});
    static void UpdateKeywords_reset_Byids(const QList<int>& ids);
    static void DeleteKeywords_Byids(const QList<int>& ids);
    static void UpdateKeywords_ERRCount_Byid(int id);
    static void UpdateKeywords_IsDo_Byid(int id, const QString& isdo_zt);

    static void FlushAndClose();
};
