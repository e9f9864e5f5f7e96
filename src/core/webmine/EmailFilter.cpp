#include "EmailFilter.h"

#include "config/Settings.h"
#include "webmine/PublicSuffix.h"

#include <mutex>
#include <optional>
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

QList<EmailFilter::Key>& EmailFilter::matchers()
{
    static auto* k = new QList<Key>;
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
    const qsizetype builtIn = keys.size();
    for (const QString& k : Settings::excludedEmailKeys().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        add(k);

    QList<Key> matchers;
    for (qsizetype i = 0; i < keys.size(); ++i)
        matchers.append(classify(keys.at(i), i < builtIn));

    std::unique_lock guard(lock());
    EmailFilter::keys() = keys;
    EmailFilter::matchers() = std::move(matchers);
}

QStringList EmailFilter::ForbiddenKeys()
{
    std::shared_lock guard(lock());
    return keys();
}

namespace {

bool isWord(const QString& k)
{
    for (const QChar c : k)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
            return false;
    return !k.isEmpty();
}

bool domainIsOrUnder(const QString& domain, const QString& key)
{
    return domain == key || (domain.size() > key.size() && domain.endsWith(key) &&
                             domain.at(domain.size() - key.size() - 1) == QLatin1Char('.'));
}

} // namespace

EmailFilter::Key EmailFilter::classify(const QString& key, bool builtIn)
{
    if (!builtIn)
        return {key, QString(), KeyKind::Anywhere};
    const qsizetype at = key.indexOf(QLatin1Char('@'));
    if (at == key.size() - 1 && at > 0) // "test@"
        return {key.left(at), QString(), KeyKind::LocalPart};
    if (at > 0) // "you@example.com"
        return {key.left(at), key.mid(at + 1), KeyKind::Address};
    if (at == 0) // "@2x": an asset name such as logo@2x.png
        return {key.mid(1), QString(), KeyKind::FirstLabel};
    if (key.startsWith(QLatin1Char('.')) && isWord(key.mid(1))) {
        // A file extension that is also a real ending of domains (".studio") refuses nothing: the
        // address pattern already needs a registered ending, and such addresses are real.
        if (PublicSuffix::IsRegistrable(QStringLiteral("x") + key))
            return {key, QString(), KeyKind::Nothing};
        return {key, QString(), KeyKind::Ending};
    }
    if (isWord(key)) // "image", "example"
        return {key, QString(), KeyKind::Word};
    if (!key.at(0).isDigit() && PublicSuffix::IsRegistrable(key)) // "wixpress.com"
        return {key, QString(), KeyKind::Domain};
    return {key, QString(), KeyKind::Anywhere}; // "0.6.1", "img_", "javascript:"
}

bool EmailFilter::ContainsForbiddenKey(const QString& text)
{
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    const QString local = at >= 0 ? text.left(at) : text;
    const QString domain = at >= 0 ? text.mid(at + 1) : QString();
    std::optional<QString> name; // the domain without its suffix, looked up once when a word needs it
    std::shared_lock guard(lock());
    for (const Key& k : std::as_const(matchers())) {
        switch (k.kind) {
        case KeyKind::Nothing:
            break;
        case KeyKind::LocalPart:
            if (local == k.text)
                return true;
            break;
        case KeyKind::Address:
            if (local == k.text && domainIsOrUnder(domain, k.domain))
                return true;
            break;
        case KeyKind::FirstLabel:
            if (domain == k.text || domain.startsWith(k.text + QLatin1Char('.')))
                return true;
            break;
        case KeyKind::Ending:
            if (text.endsWith(k.text))
                return true;
            break;
        case KeyKind::Word:
            if (local == k.text || domain == k.text)
                return true;
            if (!name)
                name = PublicSuffix::NameBeforeSuffix(domain);
            if (domainIsOrUnder(*name, k.text))
                return true;
            break;
        case KeyKind::Domain:
            if (domainIsOrUnder(domain, k.text))
                return true;
            break;
        case KeyKind::Anywhere:
            if (text.contains(k.text))
                return true;
            break;
        }
    }
    return false;
}
