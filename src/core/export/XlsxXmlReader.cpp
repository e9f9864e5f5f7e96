/*
 * Streams one XML part of a package through libxml2's text reader and accepts only UTF-8 without a
 * document type. The parser gets its input from Pull(), which checks the raw bytes before handing
 * them on; Next() then maps the parsed nodes to the few kinds callers see. Failures of the
 * package, the byte checks and the parser meet in Report(), which keeps the first one, and once it
 * is set Next() goes no further. A caller loops on Next(), reads the current node, and ends with
 * Finish(), where an error from closing the part appears.
 */
#include "XlsxXmlReader.h"

#include "export/WorkbookLimits.h"
#include "export/XlsxPackage.h"

#include <algorithm>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <mutex>
#include <QByteArrayView>

namespace {

xmlTextReaderPtr R(void* p)
{
    return static_cast<xmlTextReaderPtr>(p);
}

int readCallback(void* context, char* buffer, int len)
{
    return static_cast<XlsxXmlReader*>(context)->Pull(buffer, len);
}

int closeCallback(void*)
{
    return 0;
}

#if LIBXML_VERSION >= 21200
void errorCallback(void* arg, const xmlError* err)
#else
void errorCallback(void* arg, xmlErrorPtr err)
#endif
{
    if (!err || err->level < XML_ERR_ERROR)
        return;
    QString message = QString::fromUtf8(err->message ? err->message : "XML error").simplified();
    if (err->line > 0)
        message += QStringLiteral(" (line %1)").arg(err->line);
    static_cast<XlsxXmlReader*>(arg)->Report(message);
}

// libxml2 writes some input errors (encoding) to the generic channel, i.e. to stderr; the
// structured handler reports the failure itself, so these copies are dropped.
void silentGeneric(void*, const char*, ...)
{
}

// The encoding a part's first bytes announce, when it is not UTF-8: a byte order mark, zero bytes
// of a wide encoding, or an XML declaration naming another encoding. Null while the bytes seen
// cannot tell yet (`complete` false), empty for UTF-8.
QString foreignEncoding(const QByteArray& head, bool complete, bool* decided)
{
    *decided = true;
    QByteArrayView b(head);
    // Explicit lengths: the marks hold zero bytes.
    auto starts = [&b](const char* mark, qsizetype n) { return b.startsWith(QByteArrayView(mark, n)); };
    // The four-byte marks go first: FF FE 00 00 also begins with the UTF-16 mark FF FE.
    if (starts("\xFF\xFE\x00\x00", 4) || starts("\x00\x00\xFE\xFF", 4))
        return QStringLiteral("UTF-32");
    if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2))
        return QStringLiteral("UTF-16");
    if (starts("\x4C\x6F\xA7\x94", 4))
        return QStringLiteral("EBCDIC");
    if (starts("\xEF\xBB\xBF", 3))
        b = b.sliced(3);
    // Without a mark, the opening angle bracket of a wide part still gives it away: in UTF-16 it
    // is 3C 00 or 00 3C.
    if (b.size() >= 2 && (b.at(0) == 0 || b.at(1) == 0))
        return QStringLiteral("UTF-16");
    if (b.size() < 5 || (b.startsWith("<?xml") && !b.contains("?>"))) {
        // Too few bytes, or a declaration not closed yet: ask for more until the part ends or 1024
        // bytes are held, then take it for UTF-8.
        if (!complete && head.size() < 1024) {
            *decided = false;
            return QString();
        }
        return QStringLiteral("");
    }
    if (!b.startsWith("<?xml"))
        return QStringLiteral("");
    const QByteArrayView decl = b.first(b.indexOf("?>"));
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return QStringLiteral("");
    // Steps over the 8 letters of "encoding". For encoding = 'GBK' the code below skips the blanks
    // and the equals sign, takes the text between the quotes and returns gbk.
    qsizetype i = at + 8;
    auto skipBlanks = [&] {
        while (i < decl.size() &&
               (decl.at(i) == ' ' || decl.at(i) == '\t' || decl.at(i) == '\r' || decl.at(i) == '\n'))
            ++i;
    };
    skipBlanks();
    if (i >= decl.size() || decl.at(i) != '=')
        return QStringLiteral("");
    ++i;
    skipBlanks();
    if (i >= decl.size() || (decl.at(i) != '"' && decl.at(i) != '\''))
        return QStringLiteral("");
    const char quote = decl.at(i++);
    const qsizetype end = decl.indexOf(quote, i);
    const QByteArray name =
        decl.sliced(i, (end < 0 ? decl.size() : end) - i).toByteArray().trimmed().toLower();
    if (name == "utf-8" || name == "utf8")
        return QStringLiteral("");
    return QString::fromLatin1(name.left(40));
}

QString fromXml(const xmlChar* s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

} // namespace

XlsxXmlReader::XlsxXmlReader(XlsxPackage& package, const QString& partName, qint64 cap)
    : m_package(package), m_part(partName)
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });

    // The generic channel is per thread; it is put back when this reader goes.
    m_savedGenericContext = xmlGenericErrorContext;
    // The saved handler belongs to the current thread, so a reader has to be destroyed on the
    // thread that made it, and nested readers in reverse order.
    m_savedGenericHandler = xmlGenericError;
    xmlSetGenericErrorFunc(nullptr, silentGeneric);

    QString error;
    if (!m_package.OpenPart(partName, cap, &error)) {
        m_error = error;
        return;
    }
    m_open = true;
    // No XML_PARSE_NOENT (entities stay unexpanded), no DTDLOAD / DTDATTR / DTDVALID, no XInclude.
    const int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    m_reader = xmlReaderForIO(readCallback, closeCallback, this, nullptr, nullptr, options);
    if (!m_reader) {
        m_error = QStringLiteral("Cannot read the workbook's part %1.").arg(partName);
        return;
    }
    xmlTextReaderSetStructuredErrorHandler(R(m_reader), errorCallback, this);
}

XlsxXmlReader::~XlsxXmlReader()
{
    if (m_reader)
        xmlFreeTextReader(R(m_reader));
    if (m_open) {
        QString ignored;
        m_package.ClosePart(&ignored);
    }
    xmlSetGenericErrorFunc(m_savedGenericContext, m_savedGenericHandler);
}

int XlsxXmlReader::Pull(char* buffer, int len)
{
    const int n = m_package.Read(buffer, len);
    if (n < 0) {
        Report(m_package.LastError().isEmpty() ? QStringLiteral("read error") : m_package.LastError());
        return -1;
    }
    // Only UTF-8 parts are read: the checks below look at bytes, which a wide encoding would hide.
    if (!m_headChecked) {
        m_head.append(buffer, std::min(n, 1024));
        bool decided = false;
        const QString encoding = foreignEncoding(m_head, n == 0, &decided);
        if (decided) {
            m_headChecked = true;
            m_head.clear();
            if (!encoding.isEmpty()) {
                Report(WorkbookLimits::NotUtf8(m_part, encoding));
                return -1;
            }
        }
    }
    // Workbook parts never carry a document type; refusing it keeps entity tricks out entirely.
    QByteArray window = m_tail;
    window.append(buffer, n);
    // Raw bytes are searched, so either marker refuses the part even inside a comment or a CDATA
    // section.
    if (window.contains("<!DOCTYPE") || window.contains("<!ENTITY")) {
        Report(QStringLiteral("The workbook's part %1 declares a document type or entities; it is refused.")
                   .arg(m_part));
        return -1;
    }
    // 8 bytes are one less than the longer of the two markers. If one chunk ends in DOCT and the
    // next begins with YPE, the joined window still holds the whole marker.
    m_tail = window.right(8);
    return n;
}

void XlsxXmlReader::Report(const QString& message)
{
    if (m_error.isEmpty())
        m_error = message;
}

bool XlsxXmlReader::Next()
{
    if (!m_reader || Failed())
        return false;
    const int rc = xmlTextReaderRead(R(m_reader));
    if (rc != 1) {
        if (rc < 0)
            Report(QStringLiteral("The workbook's part %1 is not well-formed XML.").arg(m_part));
        return false;
    }
    // The parser can report an error and still deliver a node, for instance for an undeclared
    // namespace prefix; such a node is not passed on.
    if (Failed())
        return false;
    switch (xmlTextReaderNodeType(R(m_reader))) {
    case XML_READER_TYPE_ELEMENT:
        m_type = Node::Start;
        break;
    case XML_READER_TYPE_END_ELEMENT:
        m_type = Node::End;
        break;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_CDATA:
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        m_type = Node::Text;
        break;
    // The predefined entities, such as the one for an ampersand, arrive as part of the text and do
    // not end up here.
    case XML_READER_TYPE_DOCUMENT_TYPE:
    case XML_READER_TYPE_ENTITY_REFERENCE:
    case XML_READER_TYPE_ENTITY:
        Report(QStringLiteral("The workbook's part %1 declares a document type or entities; it is refused.")
                   .arg(m_part));
        return false;
    default:
        m_type = Node::Other;
        break;
    }
    return true;
}

QByteArray XlsxXmlReader::Name() const
{
    const xmlChar* n = xmlTextReaderConstLocalName(R(m_reader));
    return n ? QByteArray(reinterpret_cast<const char*>(n)) : QByteArray();
}

// A self-closed element yields no End node, so a caller that tracks nesting has to ask this on its
// Start.
bool XlsxXmlReader::IsEmpty() const
{
    return xmlTextReaderIsEmptyElement(R(m_reader)) == 1;
}

QString XlsxXmlReader::Text() const
{
    return fromXml(xmlTextReaderConstValue(R(m_reader)));
}

QString XlsxXmlReader::Attribute(const char* localName, bool qualified)
{
    QString value;
    if (xmlTextReaderMoveToFirstAttribute(R(m_reader)) != 1)
        return value;
    do {
        const char* n = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(R(m_reader)));
        const xmlChar* ns = xmlTextReaderConstNamespaceUri(R(m_reader));
        const bool hasNs = ns && *ns;
        // For an element with name="A" and r:id="rId1", Attribute("id", true) finds rId1 and
        // Attribute("id") finds nothing. Namespace declarations are left out, or xmlns:r would
        // answer to a qualified "r".
        if (n && qstrcmp(n, localName) == 0 && hasNs == qualified &&
            xmlTextReaderIsNamespaceDecl(R(m_reader)) != 1) {
            value = fromXml(xmlTextReaderConstValue(R(m_reader)));
            // A null result means the attribute is missing, so one that is present but empty has
            // to give a non-null empty string.
            if (value.isNull())
                value = QStringLiteral("");
            break;
        }
    } while (xmlTextReaderMoveToNextAttribute(R(m_reader)) == 1);
    // Name() and IsEmpty() speak of the node the cursor is on, so it has to go back from the
    // attribute to the element.
    xmlTextReaderMoveToElement(R(m_reader));
    return value;
}

bool XlsxXmlReader::Finish()
{
    // Clearing both members keeps the destructor from releasing them again, and lets a second call
    // return the same result.
    if (m_reader) {
        xmlFreeTextReader(R(m_reader));
        m_reader = nullptr;
    }
    if (m_open) {
        m_open = false;
        QString error;
        if (!m_package.ClosePart(&error))
            Report(error);
    }
    return !Failed();
}
