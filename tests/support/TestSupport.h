#pragma once

#include "model/KeywordTask.h"

#include <memory>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace TestSupport {

// Path of a file under tests/fixtures.
QString fixture(const QString& relative);
QByteArray readFixture(const QString& relative);

// Points the data folder ($XDG_DATA_HOME) at a fresh temporary folder and recomputes the paths.
// Keep the returned object alive for the test's duration.
std::unique_ptr<QTemporaryDir> useTemporaryDataFolder();

// A fresh data folder in dir holding a new encrypted database; false when the key cannot be loaded.
[[nodiscard]] bool useTemporaryDatabase(std::unique_ptr<QTemporaryDir>& dir);

// The bytes as a gzip stream, as the delivered catalogue files are packed.
QByteArray gzip(const QByteArray& data);

// Whole file, or nothing when it cannot be read.
QByteArray readFile(const QString& path);
// Replaces the file; a failure to open or write fails the current test.
void writeFile(const QString& path, const QByteArray& bytes);

// A pending map search task for keyword in city, as the keyword window stores one.
KeywordTaskPtr pendingTask(const QString& keyword, const QString& city);

// Takes every line waiting in the program's log queue.
QStringList drainLog();
// Takes every record waiting in the map search's output queue; answers their company names.
QStringList drainMapRecords();

} // namespace TestSupport
