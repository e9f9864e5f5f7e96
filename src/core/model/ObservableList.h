#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A list of shared records that reports additions, removals and resets, and relays each record's
// property change as a change of that item. The list itself is changed on one thread (the UI);
// record changes may arrive from any thread, so an item change names the record, not its row.
template <typename Record>
class ObservableList
{
public:
    using Ptr = std::shared_ptr<Record>;

    struct Change
    {
        enum Kind
        {
            Added,
            Removed,
            Reset,
            ItemChanged
        } kind;
        int index = -1; // first row for Added / Removed
        int count = 0;
        Record* item = nullptr; // for ItemChanged
        QString property;
    };
    using Listener = std::function<void(const Change&)>;
    using Token = std::uint64_t;

    ObservableList() = default;
    explicit ObservableList(const QList<Ptr>& items)
    {
        for (const auto& p : items)
            attach(p);
        m_items = items;
    }
    ObservableList(const ObservableList&) = delete;
    ObservableList& operator=(const ObservableList&) = delete;
    ~ObservableList()
    {
        for (const auto& p : m_items)
            detach(p);
    }

    int Count() const { return static_cast<int>(m_items.size()); }
    const Ptr& At(int i) const { return m_items.at(i); }
    const QList<Ptr>& Items() const { return m_items; }
    int IndexOf(const Record* r) const
    {
        for (int i = 0; i < Count(); ++i)
            if (m_items.at(i).get() == r)
                return i;
        return -1;
    }

    void Append(const Ptr& p)
    {
        attach(p);
        m_items.append(p);
        emitChange({Change::Added, Count() - 1, 1, nullptr, {}});
    }
    void AppendRange(const QList<Ptr>& ps)
    {
        if (ps.isEmpty())
            return;
        const int first = Count();
        for (const auto& p : ps) {
            attach(p);
            m_items.append(p);
        }
        emitChange({Change::Added, first, static_cast<int>(ps.size()), nullptr, {}});
    }
    void RemoveAt(int i)
    {
        detach(m_items.at(i));
        m_items.removeAt(i);
        emitChange({Change::Removed, i, 1, nullptr, {}});
    }
    void Clear()
    {
        for (const auto& p : m_items)
            detach(p);
        m_items.clear();
        emitChange({Change::Reset, -1, 0, nullptr, {}});
    }

    Token Subscribe(Listener l)
    {
        std::lock_guard lock(m_mutex);
        const Token t = m_next++;
        m_listeners.push_back({t, std::make_shared<Listener>(std::move(l))});
        return t;
    }
    void Unsubscribe(Token t)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_listeners, [t](const auto& e) { return e.first == t; });
    }

private:
    void attach(const Ptr& p)
    {
        if (!p)
            return;
        auto token = p->PropertyChanged.Subscribe([this](Record* r, const QString& prop) {
            emitChange({Change::ItemChanged, -1, 0, r, prop});
        });
        std::lock_guard lock(m_mutex);
        m_recordTokens.insert(p.get(), token);
    }
    void detach(const Ptr& p)
    {
        if (!p)
            return;
        std::uint64_t token = 0;
        {
            std::lock_guard lock(m_mutex);
            token = m_recordTokens.take(p.get());
        }
        if (token)
            p->PropertyChanged.Unsubscribe(token);
    }
    void emitChange(const Change& c) const
    {
        std::vector<std::shared_ptr<Listener>> ls;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& e : m_listeners)
                ls.push_back(e.second);
        }
        for (const auto& l : ls)
            (*l)(c);
    }

    QList<Ptr> m_items;
    mutable std::mutex m_mutex;
    std::vector<std::pair<Token, std::shared_ptr<Listener>>> m_listeners;
    QHash<const Record*, std::uint64_t> m_recordTokens;
    Token m_next = 1;
};
