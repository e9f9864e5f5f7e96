/*
 * Keeps the handlers of a record in a list that is not changed once installed: Subscribe and
 * Unsubscribe put a changed copy in its place, while Raise walks the list it loaded. A handler
 * removed during a raise may therefore still be called by it, and one added meanwhile is not.
 */
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Change notification of a record. Subscribing and unsubscribing are lock-free (copy-on-write list
// swapped by compare-and-swap), so any thread may do either while another thread raises.
template <typename Sender>
class PropertyChangedEvent
{
public:
    using Handler = std::function<void(Sender*, const QString&)>;
    using Token = std::uint64_t;

    Token Subscribe(Handler handler)
    {
        const Token token = m_next.fetch_add(1, std::memory_order_relaxed);
        const auto shared = std::make_shared<Handler>(std::move(handler));
        auto current = m_subs.load();
        while (true) {
            auto next = std::make_shared<List>(current ? *current : List{});
            next->push_back({token, shared});
            // On failure current is reloaded with the list another thread installed, so the next
            // round copies that one and no subscription is lost.
            if (m_subs.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next))))
                return token;
        }
    }

    void Unsubscribe(Token token)
    {
        auto current = m_subs.load();
        // Null means that nobody has subscribed yet, so there is nothing to remove.
        while (current) {
            auto next = std::make_shared<List>();
            for (const auto& e : *current)
                if (e.token != token)
                    next->push_back(e);
            if (m_subs.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next))))
                return;
        }
    }

    void Raise(Sender* sender, const QString& property) const
    {
        const auto subs = m_subs.load();
        if (!subs)
            return;
        // Handlers run on the raising thread in the order they subscribed; the held list keeps
        // them alive meanwhile.
        for (const auto& e : *subs)
            (*e.handler)(sender, property);
    }

    bool HasSubscribers() const
    {
        const auto subs = m_subs.load();
        return subs && !subs->empty();
    }

private:
    struct Entry
    {
        Token token;
        std::shared_ptr<Handler> handler;
    };
    using List = std::vector<Entry>;
    std::atomic<std::shared_ptr<const List>> m_subs;
    std::atomic<Token> m_next{1};
};
