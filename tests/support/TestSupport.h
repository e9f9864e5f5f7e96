#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace TestSupport {

// Path of a file under tests/fixtures.
QString fixture(const QString& relative);
QByteArray readFixture(const QString& relative);

// Points the data folder ($XDG_DATA_HOME) at a fresh temporary folder and recomputes the paths.
// Keep the returned object alive for the test's duration.
std::unique_ptr<QTemporaryDir> useTemporaryDataFolder();

} // namespace TestSupport
