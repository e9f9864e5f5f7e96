#include "EmailFilter.h"

#include "config/Settings.h"

#include <mutex>
#include <QSet>

std::shared_mutex& EmailFilter::lock()
{
    static auto* m = new std::shared_mutex;
    return *m;
}

QStringList& EmailFilter::keys()
{
    static auto* k = new QStringList;
    return *k;
}

const QStringList& EmailFilter::BuiltInKeys()
{
    static const QStringList& keys = *new QStringList{
        // Sample and placeholder addresses of templates and forms.
        "you@example.com",
        "your@email.com",
        "youremail@example.com",
        "your-name@example.com",
        "yourname@domain.com",
        "your.name@example.com",
        "first.last@example.com",
        "firstname.lastname@example.com",
        "john@example.com",
        "john.doe@example.com",
        "johndoe@example.com",
        "john@doe.com",
        "test@test.com",
        "test@example.com",
        "test@mail.com",
        "user@example.com",
        "user@domain.com",
        "username@example.com",
        "support@example.com",
        "info@example.com",
        "email@domain.com",
        "email@example.com",
        "mail@mail.com",
        "stores@domain.com",
        "filler@godaddy.com",
        "email@shopify.com",
        "email@yourdomain.com",
        // Address-like placeholder without a top-level label, and placeholder local parts.
        "user@domain",
        "email@",
        "john@",
        "stores@",
        "test@",
        "xxx@",
        // Version numbers and file names of assets.
        "0.6.1",
        "1.8.1",
        ".cart",
        ".collection",
        ".doc",
        ".index",
        ".studio",
        ".xls",
        ".xlsx",
        "desktop.ts",
        "template.404",
        "xxx.xxx",
        // Web libraries and assets.
        "css",
        "foundation-sites",
        "jquery",
        "swiper",
        "image",
        "img_",
        // Words and a shop platform's error-reporting domain.
        "example",
        "javascript:",
        "None",
        "skype",
        "wixpress.com",
        // Image and script names caught by the pattern: double-size logos and the like.
        ".png",
        ".jpg",
        ".jpeg",
        ".gif",
        ".webp",
        ".svg",
        ".js",
        "@2x",
        "@3x",
    };
    return keys;
}

void EmailFilter::Init()
{
    QStringList keys;
    QSet<QString> seen; // lower-case forms
    auto add = [&](const QString& raw) {
        const QString k = raw.trimmed();
        if (k.isEmpty())
            return;
        const QString folded = k.toLower();
        if (seen.contains(folded))
            return;
        seen.insert(folded);
        keys.append(k);
    };
    for (const QString& k : BuiltInKeys())
        add(k);
    for (const QString& k : Settings::excludedEmailKeys().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        add(k);

    std::unique_lock guard(lock());
    EmailFilter::keys() = keys;
}

QStringList EmailFilter::ForbiddenKeys()
{
    std::shared_lock guard(lock());
    return keys();
}

bool EmailFilter::ContainsForbiddenKey(const QString& text)
{
    std::shared_lock guard(lock());
    for (const QString& k : std::as_const(keys()))
        if (text.contains(k))
            return true;
    return false;
}
