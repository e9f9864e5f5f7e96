#pragma once

#include <QString>
#include <QStringList>

// The browser identities that page fetches present.
class UserAgentManager
{
public:
    static const QStringList& userAgents();
    // isneed: a uniformly random identity; otherwise the fixed identity (entry 0) of the embedded browser.
    static QString GetRandomUserAgent(bool isneed);
};
