// Contact extraction: mail links, all links, visible text, then the phone and e-mail patterns.
#include "ContactExtractor.h"

#include "common/Diag.h"
#include "UrlRules.h"
#include "webmine/EmailFilter.h"
#include "webmine/HtmlDocument.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <cstring>
#include <pcre2.h>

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
    // The e-mail pattern "\b[a-zA-Z0-9._+-]+@[a-zA-Z0-9-]+\.[a-zA-Z]{2,}\b" is run in two anchored halves
    // around each "@", so a long run of name characters is scanned once rather than once per start.
    Pattern mailDomain{R"(@[a-zA-Z0-9-]+\.[a-zA-Z]{2,}\b)", PCRE2_ANCHORED};
    Pattern wordBoundary{R"(\b)", PCRE2_ANCHORED};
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

QString cutAt(QString s, QChar c)
{
    const qsizetype i = s.indexOf(c);
    if (i > 0)
        s.truncate(i);
    return s;
}

void phonePass(const QByteArray& text, ContactBag& phone2List)
{
    const Pattern& p = patterns().phone;
    MatchData md(p);
    size_t offset = 0, s = 0, e = 0;
    const size_t len = static_cast<size_t>(text.size());
    while (offset < len && p.match(text, offset, md.md, s, e)) {
        const QString m = QString::fromUtf8(text.constData() + s, static_cast<qsizetype>(e - s)).trimmed();
        if (m.size() >= 8 && m.size() <= 20)
            phone2List.Add(m);
        offset = e > s ? e : s + 1;
    }
}

// Finds the same matches, in the same order, as the whole e-mail pattern scanned left to right.
void emailPass(const QByteArray& text, ContactBag& emailList)
{
    const Patterns& p = patterns();
    MatchData mdDomain(p.mailDomain), mdWord(p.wordBoundary);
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
        size_t ds = 0, de = 0;
        if (!p.mailDomain.match(text, at, mdDomain.md, ds, de))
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
        QString m = QString::fromUtf8(data + start, static_cast<qsizetype>(de - start)).toLower().trimmed();
        m = cutAt(cutAt(m, QLatin1Char('?')), QLatin1Char('%'));
        if (ContactExtractor::IsValidEmail(m))
            emailList.Add(m);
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
    QString e = email.trimmed().toLower();
    if (e.isEmpty())
        return std::nullopt;
    if (e.startsWith(QLatin1String("mailto:")))
        e.remove(0, 7);
    e = cutAt(e, QLatin1Char('?'));
    e = cutAt(e, QLatin1Char('%'));
    return e;
}

bool ContactExtractor::IsValidEmail(const QString& email)
{
    if (email.size() > 50)
        return false;
    if (EmailFilter::ContainsForbiddenKey(email))
        return false;
    const QStringList parts = email.split(QLatin1Char('@'));
    if (parts.size() != 2)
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

void ContactExtractor::ExtractContactInfo(const QString& html, ContactCollections& c)
{
    ExtractContactInfo(html, c.emailList, c.phone2List, c.whatsappList, c.facebookList, c.linkedinList,
                       c.twitterList, c.instagramList, c.tiktokList);
}

namespace {

void extractFrom(const HtmlDocument& doc, ContactBag& emailList, ContactBag& phone2List,
                 ContactBag& whatsappList, ContactBag& facebookList, ContactBag& linkedinList,
                 ContactBag& twitterList, ContactBag& instagramList, ContactBag& tiktokList)
{
    if (!doc.isValid()) {
        Diag::Line(QStringLiteral("解析社媒信息失败: the page does not parse"));
        return;
    }
    const QStringList& hrefs = doc.anchorHrefs();

    for (const QString& href : hrefs) {
        if (!href.startsWith(QLatin1String("mailto:")))
            continue;
        const std::optional<QString> e = ContactExtractor::CleanEmail(href);
        if (e && ContactExtractor::IsValidEmail(*e))
            emailList.Add(*e);
    }

    for (const QString& raw : hrefs) {
        const QString link = raw.toLower().trimmed();
        const QString host = UrlRules::LinkHost(link);
        auto on = [&](const char* domain) {
            return !host.isEmpty() && UrlRules::HostIsOrUnder(host, QLatin1String(domain));
        };
        if ((on("t.me") || on("wa.me") || link.contains(QLatin1String("whatsapp"))) &&
            !UrlRules::IsMediaFile(link))
            whatsappList.Add(link);
        if (on("facebook.com"))
            facebookList.Add(link);
        if (on("linkedin.com"))
            linkedinList.Add(link);
        if (on("twitter.com") || on("x.com"))
            twitterList.Add(link);
        if (on("instagram.com"))
            instagramList.Add(link);
        if (on("tiktok.com"))
            tiktokList.Add(link);
        if (link.startsWith(QLatin1String("tel:")))
            phone2List.Add(QString(link).remove(QLatin1String("tel:")));
    }

    QByteArray text = doc.visibleText();
    if (text.isEmpty())
        return;
    ensureValidUtf8(text);
    phonePass(text, phone2List);
    emailPass(text, emailList);
}

} // namespace

void ContactExtractor::ExtractContactInfo(const HtmlDocument& doc, ContactCollections& c)
{
    extractFrom(doc, c.emailList, c.phone2List, c.whatsappList, c.facebookList, c.linkedinList, c.twitterList,
                c.instagramList, c.tiktokList);
}

void ContactExtractor::ExtractContactInfo(const QString& html, ContactBag& emailList, ContactBag& phone2List,
                                          ContactBag& whatsappList, ContactBag& facebookList,
                                          ContactBag& linkedinList, ContactBag& twitterList,
                                          ContactBag& instagramList, ContactBag& tiktokList)
{
    if (html.trimmed().isEmpty())
        return;
    const HtmlDocument doc(html);
    extractFrom(doc, emailList, phone2List, whatsappList, facebookList, linkedinList, twitterList,
                instagramList, tiktokList);
}
