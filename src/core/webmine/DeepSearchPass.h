#pragma once

#include "model/MinedContacts.h"

#include <functional>
#include <memory>
#include <mutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <stop_token>

class IPageLoader;
struct PageLoadResult;
class MinedHandover;
class TaskPool;
struct ContactCollections;

// The browser pass of website mining: every record left waiting for deep analysis is loaded in
// the embedded browsers (home page, then its second-level pages one by one), mined again and
// settled as done, or as failed when its home page does not load. Runs on a thread other than
// the UI thread from a snapshot of values; it hears about the window only through its signals,
// and hands each result over as a value.
class DeepSearchPass : public QObject
{
    Q_OBJECT
public:
    using StoreFn = std::function<void(const MinedContacts&)>;

    static constexpr int ExtractLimitMs = 5000;

    explicit DeepSearchPass(std::shared_ptr<IPageLoader> loader, QObject* parent = nullptr);
    // A loader that outlives the pass.
    explicit DeepSearchPass(IPageLoader* loader, QObject* parent = nullptr);

    // Storage of one settled record; default: the lead database.
    void setStore(StoreFn updateInfo) { m_store = std::move(updateInfo); }
    void setExtractLimitMs(int ms) { m_extractLimitMs = ms; }
    // Any thread; a pass running meanwhile uses the new loader from its next page on, and with
    // none no page loads: a record not yet loaded keeps waiting for deep analysis.
    void setLoader(std::shared_ptr<IPageLoader> loader);

    // Over the deep records of the snapshot, in its order. Returns false when the run was
    // stopped (the current record is settled first with what its pages gave, unless its home
    // page had not loaded yet: then it stays waiting).
    bool BrowserPass(const MiningSnapshot& snapshot, std::stop_token stop);
    // The same over a snapshot of the record list taken on the calling thread (the list's thread).
    bool BrowserPass(std::stop_token stop);
    void ReportProgress(int done, int total);

signals:
    // True before the first page of a record loads in smart mode, false when the pass ends.
    void panesVisibleRequested(bool visible);
    void progressTextChanged(const QString& text);
    void recordStored(int id);
    // On the pass's thread, after the values were stored; the record list has applied them.
    void recordsMined(const MinedBatch& batch);

private:
    void settle(const MiningTask& task, LeadStatus status, const ContactCollections* found = nullptr,
                const QString& failCause = {});
    PageLoadResult loadPage(const QString& url, int timeoutMs, std::stop_token stop);
    // Extracts html into bags (and picks the second-level pages when links is given) on the pool,
    // waiting at most the extraction cap; false when that ran out or the run stopped.
    bool extractWithin(TaskPool& pool, const QString& html, const QString& pageUrl, ContactCollections& bags,
                       QStringList* links, std::stop_token stop);

    std::mutex m_loaderMutex;
    std::shared_ptr<IPageLoader> m_loader;
    StoreFn m_store;
    int m_extractLimitMs = ExtractLimitMs;
    MinedHandover* m_handover = nullptr;
};
