/*
 * Reads the text of a PDF held in memory, page by page through Poppler, with one line break after
 * each page.
 */
#include "PdfText.h"

#include <climits>
#include <memory>
#include <mutex>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <QElapsedTimer>

namespace {

void quiet(const std::string&, void*)
{
}

} // namespace

namespace PdfText {

QString Extract(const QByteArray& pdf, int limitMs)
{
    static std::once_flag once;
    // A broken file from a site is no news for the user's terminal.
    std::call_once(once, [] { poppler::set_debug_error_function(quiet, nullptr); });
    // Poppler takes the length as an int, so a larger array must be turned away before the cast
    // below.
    if (!pdf.startsWith("%PDF") || pdf.size() > INT_MAX)
        return QString();
    // Started before loading, so the time spent opening the document counts against the limit.
    QElapsedTimer clock;
    clock.start();
    const std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(pdf.constData(), static_cast<int>(pdf.size())));
    if (!doc || doc->is_locked())
        return QString();
    QString text;
    const int pages = std::min(doc->pages(), MaxPages);
    for (int i = 0; i < pages && clock.elapsed() < limitMs; ++i) {
        const std::unique_ptr<poppler::page> page(doc->create_page(i));
        // A page that cannot be created is skipped; the pages after it are still read.
        if (!page)
            continue;
        const poppler::byte_array utf8 = page->text().to_utf8();
        text += QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace PdfText
