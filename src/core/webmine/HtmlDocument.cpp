#include "HtmlDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <mutex>

namespace {

void initLibxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

bool isNamed(const xmlNode* n, const char* name)
{
    return n->type == XML_ELEMENT_NODE && n->name && xmlStrcasecmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Pre-order walk; visit returns false to skip a node's children.
template <typename Visit>
void walk(xmlNode* root, Visit visit)
{
    xmlNode* n = root;
    while (n) {
        if (visit(n) && n->children) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next)
            n = n->parent;
        if (!n || n == root)
            break;
        n = n->next;
    }
}

bool isBlank(const xmlChar* s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    bool ascii = true;
    for (; *p; ++p) {
        if (*p >= 0x80) {
            ascii = false;
            break;
        }
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f' && *p != '\v')
            return false;
    }
    if (ascii)
        return true;
    return QString::fromUtf8(reinterpret_cast<const char*>(s)).trimmed().isEmpty();
}

} // namespace

HtmlDocument::HtmlDocument(const QString& html)
{
    initLibxml();
    const QByteArray utf8 = html.toUtf8();
    if (utf8.isEmpty())
        return;
    m_doc = htmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                           HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
                               | HTML_PARSE_COMPACT);
}

HtmlDocument::~HtmlDocument()
{
    if (m_doc)
        xmlFreeDoc(static_cast<xmlDocPtr>(m_doc));
}

QStringList HtmlDocument::anchorHrefs() const
{
    QStringList out;
    if (!m_doc)
        return out;
    walk(reinterpret_cast<xmlNode*>(m_doc), [&](xmlNode* n) {
        if (isNamed(n, "a")) {
            for (xmlAttr* a = n->properties; a; a = a->next) {
                if (a->name && xmlStrcasecmp(a->name, reinterpret_cast<const xmlChar*>("href")) == 0) {
                    xmlChar* v = xmlNodeListGetString(static_cast<xmlDocPtr>(m_doc), a->children, 1);
                    out.append(v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString(""));
                    xmlFree(v);
                    break;
                }
            }
        }
        return true;
    });
    return out;
}

QByteArray HtmlDocument::visibleText() const
{
    QByteArray out;
    if (!m_doc)
        return out;
    walk(reinterpret_cast<xmlNode*>(m_doc), [&](xmlNode* n) {
        if (isNamed(n, "script") || isNamed(n, "style"))
            return false;
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content && !isBlank(n->content)) {
            out.append(reinterpret_cast<const char*>(n->content));
            out.append("\r\n");
        }
        return true;
    });
    return out;
}
