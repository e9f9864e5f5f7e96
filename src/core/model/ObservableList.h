#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <QList>
#include <utility>
#include <vector>

// What a shown list reports to its table: additions, removals, resets and changed rows. Changes
// are made and announced on one thread (the UI).
class ListChanges
{
public:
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

    ListChanges() = default;
    ListChanges(const ListChanges&) = delete;
    ListChanges& operator=(const ListChanges&) = delete;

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

protected:
    ~ListChanges() = default;
    void emitChange(const Change& c) const
    {
        // A listener may unsubscribe while it is called.
        const auto listeners = m_listeners;
        for (const auto& e : listeners)
            (*e.second)(c);
    }

private:
    std::vector<std::pair<Token, std::shared_ptr<Listener>>> m_listeners;
    Token m_next = 1;
};

// A list of shared records that reports additions, removals, resets and changed rows. The list and
// its records are changed on one thread (the UI); workers hand over values that the UI thread
// applies, then it announces the changed rows once.
template <typename Record> class ObservableList : public ListChanges
{
public:
    using Ptr = std::shared_ptr<Record>;

    ObservableList() = default;
    explicit ObservableList(const QList<Ptr>& items) : m_items(items) {}

    int Count() const { return static_cast<int>(m_items.size()); }
    const Ptr& At(int i) const { return m_items.at(i); }
    const QList<Ptr>& Items() const { return m_items; }

    // The records whose tick box is set, in list order.
    QList<Ptr> CheckedRecords() const
    {
        QList<Ptr> out;
        for (const auto& r : m_items)
            if (r && r->Check())
                out.append(r);
        return out;
    }
    bool IsChecked(int i) const { return m_items.at(i) && m_items.at(i)->Check(); }
    void SetChecked(int i, bool checked)
    {
        if (m_items.at(i))
            m_items.at(i)->setCheck(checked);
    }
    void SetAllChecked(bool checked)
    {
        for (const auto& r : m_items)
            if (r)
                r->setCheck(checked);
    }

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

private:
    QList<Ptr> m_items;
};
