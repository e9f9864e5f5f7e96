#pragma once

#include <QByteArray>
#include <QString>

// The text of a PDF file, page by page through Poppler. Thread-safe.
namespace PdfText {

// Pages read at most: a contact sheet is short; a catalogue's later pages are not read.
constexpr int MaxPages = 20;

// The text of the document's pages, read until the time limit passes (checked between pages).
// Empty for a file that is not a readable, unlocked PDF.
QString Extract(const QByteArray& pdf, int limitMs);

} // namespace PdfText
