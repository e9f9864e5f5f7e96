#include "HtmlDocument.h"

#include <cstring>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <mutex>

// The page is read through the parser's SAX events instead of a tree: the same elements, text
// runs and attributes reach us, without building and freeing a node per tag (about twice as fast).
namespace {

void initLibxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

bool isBlank(const char* s, size_t n)
{
    bool ascii = true;
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v')
            return false;
    }
    if (ascii)
        return true;
    return QString::fromUtf8(s, static_cast<qsizetype>(n)).trimmed().isEmpty();
}

// The HTML parser gives element and attribute names in lower case.
bool named(const xmlChar* name, const char* what)
{
    return name && std::strcmp(reinterpret_cast<const char*>(name), what) == 0;
}

// Elements that sit inside a line of text rather than start a new one. Asked for every tag, so
// the names are told apart by their length and first letter before any comparison.
bool isInline(const xmlChar* name)
{
    if (!name || !name[0])
        return false;
    const char* n = reinterpret_cast<const char*>(name);
    const size_t len = std::strlen(n);
    auto is = [&](const char* w) { return std::strcmp(n, w) == 0; };
    switch (len) {
    case 1:
        return n[0] == 'a' || n[0] == 'b' || n[0] == 'i' || n[0] == 'q' || n[0] == 's' || n[0] == 'u';
    case 2:
        return is("em");
    case 3:
        return is("bdi") || is("bdo") || is("dfn") || is("kbd") || is("sub") || is("sup") || is("var") ||
               is("wbr");
    case 4:
        return is("abbr") || is("cite") || is("code") || is("data") || is("font") || is("mark") ||
               is("samp") || is("span") || is("time");
    case 5:
        return is("small");
    case 6:
        return is("strong");
    default:
        return false;
    }
}

bool isJoint(char c)
{
    return c == '@' || c == '.';
}

struct Scan
{
    QStringList hrefs;
    QStringList protectedEmails;
    QByteArray text;
    QByteArray run;          // the text node being read
    int hidden = 0;          // depth inside script and style
    bool inlineEdge = false; // an inline element began or ended since the last text

    // A text node ends where an element, a comment or the document begins or ends.
    void endRun()
    {
        inlineEdge = false;
        if (!run.isEmpty()) {
            if (hidden == 0 && !isBlank(run.constData(), static_cast<size_t>(run.size()))) {
                text += run;
                text += "\r\n";
            }
            run.clear();
        }
    }
};

Scan* scanOf(void* ctx)
{
    return static_cast<Scan*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// At an inline element's edge the run is kept open, to be joined if the next text continues an address.
void edge(Scan* s, const xmlChar* name)
{
    if (isInline(name) && s->hidden == 0)
        s->inlineEdge = true;
    else
        s->endRun();
}

void onStart(void* ctx, const xmlChar* name, const xmlChar** atts)
{
    Scan* s = scanOf(ctx);
    edge(s, name);
    if (atts && s->hidden == 0) {
        for (const xmlChar** a = atts; a[0]; a += 2)
            if (a[0][0] == 'd' && named(a[0], "data-cfemail") && a[1])
                s->protectedEmails.append(QString::fromUtf8(reinterpret_cast<const char*>(a[1])));
    }
    if (named(name, "script") || named(name, "style")) {
        s->endRun();
        ++s->hidden;
    } else if (named(name, "a") && atts) {
        for (const xmlChar** a = atts; a[0]; a += 2) {
            if (named(a[0], "href")) {
                s->hrefs.append(a[1] ? QString::fromUtf8(reinterpret_cast<const char*>(a[1])) : QString(""));
                break;
            }
        }
    }
}

void onEnd(void* ctx, const xmlChar* name)
{
    Scan* s = scanOf(ctx);
    edge(s, name);
    if ((named(name, "script") || named(name, "style")) && s->hidden > 0)
        --s->hidden;
}

void onChars(void* ctx, const xmlChar* ch, int len)
{
    Scan* s = scanOf(ctx);
    if (s->hidden == 0 && len > 0) {
        if (s->inlineEdge && !s->run.isEmpty() && !isJoint(s->run.back()) &&
            !isJoint(static_cast<char>(ch[0])))
            s->endRun();
        s->inlineEdge = false;
        s->run.append(reinterpret_cast<const char*>(ch), len);
    }
}

void onBreak(void* ctx, const xmlChar*)
{
    scanOf(ctx)->endRun();
}

void onPi(void* ctx, const xmlChar*, const xmlChar*)
{
    scanOf(ctx)->endRun();
}

void onEndDocument(void* ctx)
{
    scanOf(ctx)->endRun();
}

void quiet(void*, const char*, ...)
{
}

} // namespace

HtmlDocument::HtmlDocument(const QString& html)
{
    initLibxml();
    const QByteArray utf8 = html.toUtf8();
    if (utf8.isEmpty())
        return;
    htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(utf8.constData(), static_cast<int>(utf8.size()));
    if (!ctxt)
        return;
    Scan scan;
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = onStart;
    sax.endElement = onEnd;
    sax.characters = onChars;
    sax.cdataBlock = onChars;
    sax.comment = onBreak;
    sax.processingInstruction = onPi;
    sax.endDocument = onEndDocument;
    sax.warning = quiet;
    sax.error = quiet;
    std::memcpy(ctxt->sax, &sax, sizeof sax);
    ctxt->_private = &scan;
    htmlCtxtUseOptions(ctxt,
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    // The text is UTF-8 whatever the page's own meta tag says.
    if (xmlCharEncodingHandlerPtr utf8Handler = xmlFindCharEncodingHandler("UTF-8"))
        xmlSwitchToEncoding(ctxt, utf8Handler);
    if (ctxt->input && !ctxt->input->encoding)
        ctxt->input->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
    htmlParseDocument(ctxt);
    scan.endRun();
    htmlFreeParserCtxt(ctxt);
    m_hrefs = std::move(scan.hrefs);
    m_text = std::move(scan.text);
    m_protected = std::move(scan.protectedEmails);
    m_valid = true;
}

HtmlDocument::~HtmlDocument() = default;
