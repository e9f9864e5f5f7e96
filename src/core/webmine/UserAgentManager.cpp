/*
 * Supplies the User-Agent string of a page fetch from one constant list, either its first entry or
 * one drawn by a random generator that each calling thread keeps for itself.
 */
#include "UserAgentManager.h"

#include <random>

const QStringList& UserAgentManager::userAgents()
{
    // Built once, on the first call; C++ makes that safe when several threads arrive together, and
    // afterwards the list is only read, so it needs no lock. The first entry has a role of its
    // own, as GetRandomUserAgent(false) returns it: add new identities behind it. The list must
    // not become empty, since both branches below take an entry without checking.
    static const QStringList list = {
        QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/114.0.5735.199 Safari/537.36"),
        QStringLiteral("Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/113.0.5672.93 Safari/537.36"),
        QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/116.0.5845.97 Safari/537.36"),
        QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/137.0.0.0 Safari/537.36"),
        QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/114.0"),
        QStringLiteral("Mozilla/5.0 (Windows NT 6.1; WOW64; rv:102.0) Gecko/20100101 Firefox/102.0"),
        QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:91.0) Gecko/20100101 Firefox/91.0"),
        QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/114.0.5735.199 Safari/537.36 Edg/114.0.1823.58"),
        QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/115.0.0.0 Safari/537.36 Edg/115.0.1901.183"),
        QStringLiteral(
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_3_1) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/16.4 Safari/605.1.15"),
        QStringLiteral(
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 12_6_1) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/15.6.1 Safari/605.1.15"),
        QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/114.0.5735.199 Safari/537.36 OPR/99.0.4788.77"),
        QStringLiteral(
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_3_1) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/114.0.5735.199 Safari/537.36 OPR/99.0.4788.77"),
        QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/113.0.0.0 Safari/537.36"),
        QStringLiteral("Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/114.0"),
    };
    return list;
}

// Each call with true draws anew, and the same entry may come up twice in a row. A caller that
// wants one identity for several requests has to keep the string, as ProcessWebsite does for the
// pages of a site.
QString UserAgentManager::GetRandomUserAgent(bool isneed)
{
    const QStringList& list = userAgents();
    if (!isneed)
        return list.front();
    // One generator per thread: the workers ask concurrently and share nothing.
    thread_local std::mt19937 random{std::random_device{}()};
    // Both bounds are inclusive, hence the minus one: with 15 entries it draws 0 to 14.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(list.size()) - 1);
    return list.at(pick(random));
}
