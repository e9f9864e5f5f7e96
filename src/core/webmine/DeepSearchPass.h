#pragma once

#include "model/ShangjiaInfoModel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stop_token>

class IPageLoader;
struct ContactCollections;

// The browser pass of website mining: every record left waiting for deep analysis is loaded in
// the embedded browsers (home page, then its second-level pages one by one), mined again and
// settled as done. Runs on a thread other than the UI thread; it hears about the window only
// through its signals.
class DeepSearchPass : public QObject
{
    Q_OBJECT
public:
    using StoreFn = std::function<void(const ShangjiaInfoModel&)>;

    static constexpr int ExtractLimitMs = 5000;

    explicit DeepSearchPass(IPageLoader* loader, QObject* parent = nullptr);

    // Storage of one settled record; default: the lead database.
    void setStore(StoreFn updateInfo) { m_store = std::move(updateInfo); }
    void setExtractLimitMs(int ms) { m_extractLimitMs = ms; }
    void setLoader(IPageLoader* loader) { m_loader = loader; }

    // Returns false when the run was stopped (the current record is settled first).
    bool DeepSearchLoopAsync(std::stop_token stop);
    void UpdateProgress_total_forback();

signals:
    // True before the first page of a record loads in smart mode, false when the pass ends.
    void panesVisibleRequested(bool visible);
    void progressTextChanged(const QString& text);
    void recordStored(int id);

private:
    void settle(const ShangjiaInfoPtr& record);
    QString loadPage(const QString& url, int timeoutMs, std::stop_token stop);
    // Extracts html into bags (and picks the second-level pages when links is given) on a thread
    // of its own, waiting at most the extraction cap; false when that ran out or the run stopped.
    bool extractWithin(const QString& html, const QString& pageUrl, ContactCollections& bags, QStringList* links,
                       std::stop_token stop);

    IPageLoader* m_loader = nullptr;
    StoreFn m_store;
    int m_extractLimitMs = ExtractLimitMs;
};
