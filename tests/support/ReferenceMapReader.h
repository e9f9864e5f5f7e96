#pragma once

#include "model/Lead.h"

#include <optional>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>

// The plain way of reading a map result body: every document built in full by QJsonDocument, then
// walked. Slow, and the measure the one-pass MapResultParser::ProcessData is held to by the tests,
// the fuzz target and the benchmark. Only ReadPlace is shared with the parser.
namespace ReferenceMapReader {

// Every JSON document of the body, in order (see MapResponseFraming). Empty when none reads.
QList<QJsonDocument> Documents(const QByteArray& body);

// The result list of one document, as items whose element 1 is the place array. The older
// layout (root[0][1], item 0 being the query header, place at item[14]) is brought into the
// same shape, and is read only when root[64] is not an array.
std::optional<QJsonArray> PlaceItems(const QJsonDocument& root);

// The records of documents already read in full, with the parser's diagnostic lines.
LeadList Records(const QList<QJsonDocument>& docs);

// Records(Documents(body)).
LeadList Read(const QByteArray& body);

} // namespace ReferenceMapReader
