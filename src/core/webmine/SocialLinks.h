#pragma once

#include <optional>
#include <QString>

// Links to the profiles of the networks the records keep. Stateless; callable from any thread.
class SocialLinks
{
public:
    enum class Network
    {
        WhatsApp, // also Telegram's t.me links, which the WhatsApp field has always held
        Facebook,
        LinkedIn,
        Twitter, // twitter.com and x.com
        Instagram,
        TikTok,
    };
    struct Profile
    {
        Network network;
        QString url;
    };

    // The profile a link names, in one form per profile: https, the network's host in lower case
    // without "www." and the like, no tracking query, no fragment, no trailing slash. Nothing for
    // other links, share and intent links, and links that name no profile.
    static std::optional<Profile> Canonical(const QString& link);
};
