// Feeds arbitrary bytes to the JSON scanner. It must neither crash nor hang, its walkers must
// agree with each other on what it accepts, and wherever QJsonDocument reads the bytes the scanner
// must accept them too, with the same elements, members and string texts.
#include "mapsearch/JsonScanner.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <vector>

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// The value QJsonDocument reads from the text of one span.
QJsonValue valueOf(JsonSpan s)
{
    const QByteArray wrapped = '[' + QByteArray(s.b, s.Size()) + ']';
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

// What the scanner says of a whole text it accepted, whatever QJsonDocument thinks of it.
void checkWalkers(JsonSpan value, const std::vector<JsonSpan>& children, const char* end)
{
    require(JsonScanner::Over(value.b, end) == value.e, "Over ends elsewhere than SkipValue");
    if (value.IsString()) {
        // A bad \u escape passes the scanner and fails only here.
        QByteArray text;
        if (JsonScanner::DecodeString(value, text))
            require(text.size() <= value.Size(), "a decoded string grew");
    }
    if (!value.IsArray())
        return;
    std::size_t n = 0;
    const char* arrayEnd = JsonScanner::EachElement(value.b, value.e, [&](qsizetype i, const char* at) {
        const char* e = JsonScanner::Over(at, value.e);
        require(n < children.size() && children[n].b == at && children[n].e == e,
                "EachElement and SkipValue see different elements");
        require(i == qsizetype(n), "EachElement counts wrong");
        ++n;
        return e;
    });
    require(n == children.size(), "EachElement misses elements");
    require(arrayEnd == value.e, "EachElement ends elsewhere than SkipValue");
    if (!children.empty()) {
        const JsonSpan last = JsonScanner::ElementAt(value, qsizetype(children.size()) - 1);
        require(last.b == children.back().b && last.e == children.back().e,
                "ElementAt finds another element");
    }
    require(JsonScanner::ElementAt(value, qsizetype(children.size())).b == nullptr,
            "ElementAt finds an element past the end");
}

// QJsonValue::toString drops a byte order mark that opens a string written without escapes;
// QJsonObject's lookups keep it.
bool sameText(const QByteArray& ours, const QByteArray& theirs)
{
    return ours == theirs || (ours.startsWith("\xEF\xBB\xBF") && ours.sliced(3) == theirs);
}

void compareArray(const QJsonArray& array, const std::vector<JsonSpan>& children)
{
    require(qsizetype(children.size()) == array.size(), "element counts differ from QJsonDocument");
    for (qsizetype i = 0; i < array.size(); ++i) {
        const JsonSpan child = children[size_t(i)];
        if (child.IsString()) {
            QByteArray text;
            require(JsonScanner::DecodeString(child, text) && sameText(text, array.at(i).toString().toUtf8()),
                    "a string decodes unlike QJsonDocument");
        }
        require(valueOf(child) == array.at(i), "an element's text reads as another value");
    }
}

void compareObject(const QJsonObject& object, const char* b, const char* end)
{
    JsonScanner scanner;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!object.contains(it.key()))
            continue; // a name opening with a byte order mark, which key() shows without it
        const char* p = b;
        JsonSpan member;
        require(scanner.FindLastMember(p, end, it.key().toUtf8(), member), "a member is not found");
        require(valueOf(member) == it.value(), "the member found is not the one QJsonDocument keeps");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // QJsonDocument skips a byte order mark; the framing does that for the scanner.
    const qsizetype skip = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const char* b = bytes.constData() + skip;
    const char* end = bytes.constData() + bytes.size();

    JsonScanner scanner;
    const char* p = b;
    JsonSpan value;
    std::vector<JsonSpan> children;
    const bool accepted = scanner.SkipValue(p, end, value, &children);
    const bool whole = accepted && JsonScanner::AtEnd(p, end);
    // The walkers trust text that SkipValue checked, up to its end.
    if (whole)
        checkWalkers(value, children, end);

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return 0; // the scanner is looser on numbers and UTF-8; QJsonDocument judges those later
    require(whole, "QJsonDocument reads what the scanner refuses");
    if (doc.isArray())
        compareArray(doc.array(), children);
    else if (doc.isObject())
        compareObject(doc.object(), value.b, end);
    return 0;
}
