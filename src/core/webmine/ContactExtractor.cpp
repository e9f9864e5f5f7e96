// Contact extraction: mail links, all links, visible text, then the phone and e-mail patterns.
#include "ContactExtractor.h"

#include "common/Diag.h"
#include "UrlRules.h"
#include "webmine/EmailDecoding.h"
#include "webmine/EmailFilter.h"
#include "webmine/HtmlDocument.h"
#include "webmine/PhoneNumbers.h"
#include "webmine/PublicSuffix.h"
#include "webmine/SocialLinks.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <cstring>
#include <pcre2.h>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <set>
#include <string>

const QString ContactExtractor::FieldSeparator = QStringLiteral(";");

namespace {

// A compiled pattern shared by all threads; match data is per call.
class Pattern
{
public:
    Pattern(const char* pattern, uint32_t options)
    {
        int err = 0;
        PCRE2_SIZE off = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                               options | PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &err, &off, nullptr);
        if (!m_code) // the patterns are built in: a fault of the program, not of a page
            qFatal("pattern does not compile at %zu: %s", static_cast<size_t>(off), pattern);
        pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
        m_ctx = pcre2_match_context_create(nullptr);
        // Bounded patterns need little; the limits only stop a runaway on input nobody foresaw.
        pcre2_set_match_limit(m_ctx, 1000000);
        pcre2_set_depth_limit(m_ctx, 10000);
    }
    ~Pattern()
    {
        pcre2_match_context_free(m_ctx);
        pcre2_code_free(m_code);
    }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // Match at or after offset; returns false when none. The subject is known valid UTF-8.
    // With checkUtf, answers false only for a subject that is not valid UTF-8.
    bool match(const QByteArray& subject, size_t offset, pcre2_match_data* md, size_t& start, size_t& end,
               bool checkUtf = false) const
    {
        const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(subject.constData()),
                                   static_cast<size_t>(subject.size()), offset,
                                   checkUtf ? 0 : PCRE2_NO_UTF_CHECK, md, m_ctx);
        if (checkUtf)
            return !(rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21);
        if (rc < 0)
            return false;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        start = ov[0];
        end = ov[1];
        return true;
    }
    pcre2_match_data* newMatchData() const { return pcre2_match_data_create_from_pattern(m_code, nullptr); }

private:
    pcre2_code* m_code = nullptr;
    pcre2_match_context* m_ctx = nullptr;
};

struct Patterns
{
    Pattern phone{R"(\(?\+?\d{1,4}?\)?[-.\s]?\(?\d{2,4}\)?[-.\s]?\d{3,4}[-.\s]?\d{3,4})", 0};
    // An international number in the groups people write: "+61 2 9374 4000", "+44 (0)20 7946 0958".
    Pattern internationalPhone{R"(\+\d{1,3}(?:[-.\s]?\(?\d{1,5}\)?){2,6})", 0};
    // The e-mail pattern "\b[a-zA-Z0-9._+-]+@<labels>" is read around each "@", so a long run of name
    // characters is scanned once rather than once per start.
    Pattern wordBoundary{R"(\b)", PCRE2_ANCHORED};
    // Addresses written out for readers: "name [at] domain [dot] com", "name(at)domain.com",
    // "name at domain dot com", in the words of the common site languages. A bare word between
    // blanks stands for "@" only where the dots are words too, so "find us at acme.com" stays text.
#define OPEN_ R"([\[({<（【])"
#define CLOSE_ R"([\])}>）】])"
#define DOT_WORD_ "(?:dot|punkt|point|punto|ponto|punt|点|點)"
#define LABEL_ "[a-z0-9-]{1,63}"
    // Each form is found by its "at" alone (a pattern with few possible first characters, so it skips
    // through ordinary text), then read back to the local part and forward to the domain.
    Pattern spelledAt{
        OPEN_ R"(\s*(?:at|ät|arobase|arroba|chiocciola|apenstaartje|艾特|@)\s*)" CLOSE_ R"(|＠|艾特)", 0};
    Pattern spelledDomain{R"(\s*()" LABEL_ R"((?:(?:\s*)" OPEN_ R"(\s*(?:)" DOT_WORD_ R"(|\.)\s*)" CLOSE_
                          R"(\s*|\.|．|\s*[点點]\s*))" LABEL_ R"(){1,6}))",
                          PCRE2_ANCHORED};
    Pattern wordAt{R"((?<=\s)(?:at|arobase|arroba|chiocciola|apenstaartje)(?=\s))", 0};
    Pattern wordDomain{R"(\s+()" LABEL_ R"((?:(?:\s+)" DOT_WORD_ R"(\s+|\s*)" OPEN_ R"(\s*)" DOT_WORD_
                       R"(\s*)" CLOSE_ R"(\s*))" LABEL_ R"(){1,6}))",
                       PCRE2_ANCHORED};
#undef OPEN_
#undef CLOSE_
#undef DOT_WORD_
#undef LABEL_
};

// Never destroyed: an abandoned extraction may still match while the process ends.
const Patterns& patterns()
{
    static const Patterns* p = new Patterns;
    return *p;
}

struct MatchData
{
    explicit MatchData(const Pattern& p) : md(p.newMatchData()) {}
    ~MatchData() { pcre2_match_data_free(md); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* md;
};

inline bool isLocalChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '+' || c == '-';
}
inline bool isAsciiWord(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The phone pattern's matches 8 to 20 long. One written with "+" is kept only when it is a valid
// number; so is one written without, when the site's region is known (without one it is kept as found).
// Then the international numbers the pattern cut or missed. One display text per E.164 form on a page.
void phonePass(const QByteArray& text, const QString& region, ContactBag& phone2List)
{
    const size_t len = static_cast<size_t>(text.size());
    std::set<QString> seen;
    // A check costs some 20 µs; pages repeat their strings (an article number in every tile, the
    // number in header and footer), so each distinct one is checked once.
    QHash<QString, QString> checked;
    auto add = [&](const QString& m) {
        auto it = checked.constFind(m);
        if (it == checked.cend()) {
            const std::optional<std::string> e164 = PhoneNumbers::ValidE164(m, region);
            it = checked.insert(m, e164 ? QString::fromStdString(*e164) : QString());
        }
        if (!it->isEmpty() && seen.insert(*it).second)
            phone2List.AddKeyed(m, *it);
    };
    {
        const Pattern& p = patterns().phone;
        MatchData md(p);
        size_t offset = 0, s = 0, e = 0;
        while (offset < len && p.match(text, offset, md.md, s, e)) {
            const QString m =
                QString::fromUtf8(text.constData() + s, static_cast<qsizetype>(e - s)).trimmed();
            if (m.size() >= 8 && m.size() <= 20) {
                if (region.isEmpty() && !PhoneNumbers::IsInternational(m))
                    phone2List.Add(m);
                else
                    add(m);
            }
            offset = e > s ? e : s + 1;
        }
    }
    if (!text.contains('+'))
        return;
    const Pattern& p = patterns().internationalPhone;
    MatchData md(p);
    size_t offset = 0, s = 0, e = 0;
    while (offset < len && p.match(text, offset, md.md, s, e)) {
        const QString m = QString::fromUtf8(text.constData() + s, static_cast<qsizetype>(e - s)).trimmed();
        if (m.size() <= 24)
            add(m);
        offset = e > s ? e : s + 1;
    }
}

inline bool isLabelChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// End of the longest domain of at least two labels after the "@" at `at` that ends in a public
// suffix ("acme.co.uk" of "acme.co.uk.Thanks"), or 0.
size_t domainEnd(const char* data, size_t len, size_t at)
{
    constexpr size_t MaxDomain = 253;
    size_t labelEnds[128];
    size_t labels = 0;
    size_t p = at + 1;
    while (labels < 128) {
        size_t q = p;
        while (q < len && q - at - 1 < MaxDomain && isLabelChar(data[q]))
            ++q;
        if (q == p)
            break;
        labelEnds[labels++] = q;
        if (q + 1 < len && data[q] == '.' && isLabelChar(data[q + 1]))
            p = q + 1;
        else
            break;
    }
    for (size_t n = labels; n >= 2; --n) {
        const size_t end = labelEnds[n - 1];
        if (end < len && (data[end] == '_' || isLabelChar(data[end])))
            continue; // cut inside a name
        const QString domain =
            QString::fromLatin1(data + at + 1, static_cast<qsizetype>(end - at - 1)).toLower();
        if (PublicSuffix::IsRegistrable(domain))
            return end;
    }
    return 0;
}

void addChecked(const QString& candidate, ContactBag& emailList)
{
    if (ContactExtractor::IsValidEmail(candidate))
        emailList.Add(candidate);
}

// Finds the addresses of the pattern scanned left to right, each read to the end of its domain.
void emailPass(const QByteArray& text, ContactBag& emailList)
{
    const Patterns& p = patterns();
    MatchData mdWord(p.wordBoundary);
    const char* data = text.constData();
    const size_t len = static_cast<size_t>(text.size());
    size_t lastEnd = 0;
    size_t from = 0;
    while (from < len) {
        const void* hit = std::memchr(data + from, '@', len - from);
        if (!hit)
            break;
        const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - data);
        from = at + 1;
        if (at == 0 || at <= lastEnd)
            continue;
        const size_t de = domainEnd(data, len, at);
        if (de == 0)
            continue;
        size_t runStart = at;
        while (runStart > lastEnd && isLocalChar(data[runStart - 1]))
            --runStart;
        if (runStart == at)
            continue;
        // The leftmost start with a word boundary before it.
        size_t start = at;
        size_t bs = 0, be = 0;
        if (p.wordBoundary.match(text, runStart, mdWord.md, bs, be)) {
            start = runStart;
        } else {
            for (size_t s = runStart + 1; s < at; ++s) {
                if (isAsciiWord(data[s - 1]) != isAsciiWord(data[s])) {
                    start = s;
                    break;
                }
            }
        }
        if (start == at)
            continue;
        lastEnd = de;
        addChecked(QString::fromUtf8(data + start, static_cast<qsizetype>(de - start)).toLower(), emailList);
    }
}

QString group(const QByteArray& text, pcre2_match_data* md, int n)
{
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    return QString::fromUtf8(text.constData() + ov[2 * n], static_cast<qsizetype>(ov[2 * n + 1] - ov[2 * n]));
}

// "casa-verde [dot] it" as "casa-verde.it", then cut to the longest part that ends in a public suffix.
QString spelledDomain(const QString& written)
{
    static const QRegularExpression separator(
        QStringLiteral(
            "\\s*[\\[({<（【]\\s*(?:dot|punkt|point|punto|ponto|punt|点|點|\\.)\\s*[\\])}>）】]\\s*|"
            "\\s+(?:dot|punkt|point|punto|ponto|punt)\\s+|\\s*[点點]\\s*|．"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList labels = written.toLower().split(separator);
    QStringList parts;
    for (const QString& l : labels)
        parts += l.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    while (parts.size() >= 2) {
        const QString d = parts.join(QLatin1Char('.'));
        if (PublicSuffix::IsRegistrable(d))
            return d;
        parts.removeLast();
    }
    return QString();
}

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The local part that ends at `end`, after blanks are skipped back; empty when there is none.
QString localBefore(const QByteArray& text, size_t end)
{
    const char* data = text.constData();
    while (end > 0 && isBlank(data[end - 1]))
        --end;
    size_t start = end;
    while (start > 0 && end - start < 65 && isLocalChar(data[start - 1]))
        --start;
    if (start == end || (start > 0 && isLocalChar(data[start - 1])) || !isAsciiWord(data[start]))
        return QString();
    return QString::fromLatin1(data + start, static_cast<qsizetype>(end - start)).toLower();
}

void spelledPass(const QByteArray& text, const Pattern& at, const Pattern& domainPattern,
                 ContactBag& emailList)
{
    MatchData mdAt(at), mdDomain(domainPattern);
    size_t offset = 0, s = 0, e = 0, ds = 0, de = 0;
    const size_t len = static_cast<size_t>(text.size());
    while (offset < len && at.match(text, offset, mdAt.md, s, e)) {
        offset = e > s ? e : s + 1;
        const QString local = localBefore(text, s);
        if (local.isEmpty() || !domainPattern.match(text, e, mdDomain.md, ds, de))
            continue;
        const QString domain = spelledDomain(group(text, mdDomain.md, 1));
        if (!domain.isEmpty()) {
            addChecked(local + QLatin1Char('@') + domain, emailList);
            offset = de;
        }
    }
}

// The passes match without UTF checks, so the buffer is checked once here.
void ensureValidUtf8(QByteArray& text)
{
    const Pattern& p = patterns().wordBoundary;
    MatchData md(p);
    size_t s = 0, e = 0;
    if (!p.match(text, 0, md.md, s, e, true))
        text = QString::fromUtf8(text).toUtf8();
}

} // namespace

std::optional<QString> ContactExtractor::CleanEmail(const QString& email)
{
    QString e = email.trimmed();
    if (e.isEmpty())
        return std::nullopt;
    if (!e.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        e.prepend(QLatin1String("mailto:"));
    const QStringList all = EmailDecoding::MailtoAddresses(e);
    return all.isEmpty() ? QString() : all.first();
}

bool ContactExtractor::IsValidEmail(const QString& email)
{
    // The limits of the mail standard: a local part of 64, an address of 254.
    if (email.size() > 254)
        return false;
    const QStringList parts = email.split(QLatin1Char('@'));
    if (parts.size() != 2 || parts.at(0).size() > 64)
        return false;
    if (!PublicSuffix::IsRegistrable(parts.at(1)))
        return false;
    if (EmailFilter::ContainsForbiddenKey(email))
        return false;
    int numeric = 0;
    for (const QString& piece : parts.at(1).split(QLatin1Char('.'))) {
        bool ok = false;
        piece.toInt(&ok);
        // toInt accepts surrounding blanks, the integer reading of the rule does not.
        if (ok && piece.trimmed() == piece)
            ++numeric;
    }
    return numeric < 2;
}

namespace {

// A tel: link's number. A valid one is keyed by its E.164 form, so the text that writes it too is kept
// once. With the site's region known an invalid one is dropped, as in the text (theme placeholders
// such as "+1234567890"); without it, links are kept as found.
void addTelLink(const QString& link, const QString& region, ContactBag& phone2List)
{
    // Blanks come percent-encoded ("tel:+49%2030%2012345678"); read as digits they would change the number.
    const QString number =
        QUrl::fromPercentEncoding(QString(link).remove(QLatin1String("tel:")).toUtf8()).trimmed();
    if (const std::optional<std::string> e164 = PhoneNumbers::ValidE164(number, region))
        phone2List.AddKeyed(number, QString::fromStdString(*e164));
    else if (region.isEmpty())
        phone2List.Add(number);
}

void extractFrom(const HtmlDocument& doc, const QString& regionAsGiven, ContactBag& emailList,
                 ContactBag& phone2List, ContactBag& whatsappList, ContactBag& facebookList,
                 ContactBag& linkedinList, ContactBag& twitterList, ContactBag& instagramList,
                 ContactBag& tiktokList)
{
    if (!doc.isValid()) {
        Diag::Line(QStringLiteral("解析社媒信息失败: the page does not parse"));
        return;
    }
    const QStringList& hrefs = doc.anchorHrefs();
    const QString region = PhoneNumbers::KnownRegion(regionAsGiven);

    for (const QString& href : hrefs) {
        for (QString e : EmailDecoding::MailtoAddresses(href)) {
            e.replace(QLatin1String("&commat;"), QLatin1String("@"));
            addChecked(e, emailList);
        }
        const QString hex = EmailDecoding::ProtectedLinkHex(href);
        if (!hex.isEmpty())
            addChecked(EmailDecoding::DecodeProtected(hex), emailList);
    }
    for (const QString& hex : doc.protectedEmails())
        addChecked(EmailDecoding::DecodeProtected(hex), emailList);

    QStringList telLinks;
    for (const QString& raw : hrefs) {
        const QString link = raw.toLower().trimmed();
        if (const std::optional<SocialLinks::Profile> profile = SocialLinks::Canonical(link)) {
            switch (profile->network) {
            case SocialLinks::Network::WhatsApp:
                whatsappList.Add(profile->url);
                break;
            case SocialLinks::Network::Facebook:
                facebookList.Add(profile->url);
                break;
            case SocialLinks::Network::LinkedIn:
                linkedinList.Add(profile->url);
                break;
            case SocialLinks::Network::Twitter:
                twitterList.Add(profile->url);
                break;
            case SocialLinks::Network::Instagram:
                instagramList.Add(profile->url);
                break;
            case SocialLinks::Network::TikTok:
                tiktokList.Add(profile->url);
                break;
            }
        }
        if (link.startsWith(QLatin1String("tel:")))
            telLinks.append(link);
    }

    QByteArray text = doc.visibleText();
    if (!text.isEmpty()) {
        ensureValidUtf8(text);
        // HTML 5's name for "@", which the parser's older table leaves as written.
        if (text.contains("&commat;"))
            text.replace("&commat;", "@");
        phonePass(text, region, phone2List);
        emailPass(text, emailList);
        spelledPass(text, patterns().spelledAt, patterns().spelledDomain, emailList);
        spelledPass(text, patterns().wordAt, patterns().wordDomain, emailList);
    }
    // After the text, so a number the page also shows keeps the text a reader sees.
    for (const QString& link : std::as_const(telLinks))
        addTelLink(link, region, phone2List);
}

} // namespace

void ContactExtractor::ExtractContactInfo(const HtmlDocument& doc, ContactCollections& c)
{
    extractFrom(doc, c.region, c.emailList, c.phone2List, c.whatsappList, c.facebookList, c.linkedinList,
                c.twitterList, c.instagramList, c.tiktokList);
}

void ContactExtractor::ExtractContactInfo(const QString& html, ContactBag& emailList, ContactBag& phone2List,
                                          ContactBag& whatsappList, ContactBag& facebookList,
                                          ContactBag& linkedinList, ContactBag& twitterList,
                                          ContactBag& instagramList, ContactBag& tiktokList)
{
    if (html.trimmed().isEmpty())
        return;
    const HtmlDocument doc(html);
    extractFrom(doc, QString(), emailList, phone2List, whatsappList, facebookList, linkedinList, twitterList,
                instagramList, tiktokList);
}

void ContactExtractor::ExtractContactInfo(const QString& html, ContactCollections& c)
{
    if (html.trimmed().isEmpty())
        return;
    ExtractContactInfo(HtmlDocument(html), c);
}
