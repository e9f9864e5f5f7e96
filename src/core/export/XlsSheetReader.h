#pragma once

#include "export/SheetRow.h"

#include <QString>

// Reads the first worksheet of a legacy .xls workbook (BIFF) through FreeXL. FreeXL keeps only a
// formula's stored result, so a formula cell gives its value; dates come as FreeXL's date text.
//
// FreeXL runs in a child process, trevasko-xls-reader beside the program, with a time and a memory
// limit: it reads out of bounds on some crafted files, and a fault there must not reach the
// program. A crash, a time-out, a limit hit or an answer that breaks the frame rules
// (export/XlsFrames.h) refuses the file. Rows reach the sink as the child sends them; after a
// refusal (false) the caller drops those it already took, as for an .xlsx file.
class XlsSheetReader
{
public:
    static bool ReadFirstSheet(const QString& filePath, const SheetRowSink& sink, QString* error);
    // FreeXL's meaning of one of its error codes.
    static QString ErrorText(int code);

    struct ChildOptions
    {
        QString program;         // empty: $TREVASKO_XLS_READER, else the reader beside the program
        int timeLimitMs = 30000; // wall time for the whole read
        qint64 memoryBytes = -1; // address space of the child; -1: from the file's size
    };
    static ChildOptions Options();
    // Tests point the parent at another reader or shorten its limits.
    static void SetOptions(const ChildOptions& options);
    // The reader program that a read starts.
    static QString ReaderProgram();
    // Address space allowed to the child for a file of this size.
    static qint64 MemoryLimitFor(qint64 fileBytes);
};
