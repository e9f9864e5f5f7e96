#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <QList>
#include <utility>
#include <vector>

// A list of shared records that reports additions, removals, resets and changed rows. The list and
// its records are changed on one thread (the UI); workers hand over values that the UI thread
// applies, then it announces the changed rows once.
template <typename Record> class ObservableList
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
            ItemsChanged // rows index .. index + count - 1 hold changed values
        } kind;
        int index = -1;
        int count = 0;
    };
    using Listener = std::function<void(const Change&)>;
    using Token = std::uint64_t;

    ObservableList() = default;
    explicit ObservableList(const QList<Ptr>& items) : m_items(items) {}
    ObservableList(const ObservableList&) = delete;
    ObservableList& operator=(const ObservableList&) = delete;

    int Count() const { return static_cast<int>(m_items.size()); }
    const Ptr& At(int i) const { return m_items.at(i); }
    const QList<Ptr>& Items() const { return m_items; }

    void Append(const Ptr& p)
    {
        m_items.append(p);
        emitChange({Change::Added, Count() - 1, 1});
    }
    void AppendRange(const QList<Ptr>& ps)
    {
        if (ps.isEmpty())
            return;
        const int first = Count();
        m_items.append(ps);
        emitChange({Change::Added, first, static_cast<int>(ps.size())});
    }
    void RemoveAt(int i)
    {
        m_items.removeAt(i);
        emitChange({Change::Removed, i, 1});
    }
    void Clear()
    {
        m_items.clear();
        emitChange({Change::Reset, -1, 0});
    }
    // After the records of rows first..last were changed in place.
    void NotifyChanged(int first, int last)
    {
        if (first < 0 || last < first || last >= Count())
            return;
        emitChange({Change::ItemsChanged, first, last - first + 1});
    }

    Token Subscribe(Listener l)
    {
        const Token t = m_next++;
        m_listeners.emplace_back(t, std::make_shared<Listener>(std::move(l)));
        return t;
    }
    void Unsubscribe(Token t)
    {
        std::erase_if(m_listeners, [t](const auto& e) { return e.first == t; });
    }

private:
    void emitChange(const Change& c) const
    {
        // A listener may unsubscribe while it is called.
        const auto listeners = m_listeners;
        for (const auto& e : listeners)
            (*e.second)(c);
    }

    QList<Ptr> m_items;
    std::vector<std::pair<Token, std::shared_ptr<Listener>>> m_listeners;
    Token m_next = 1;
};
