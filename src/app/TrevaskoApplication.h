#pragma once

#include <QApplication>

// The application object. An error that escapes an event handler ends here: it is shown as the
// last-resort message and the process ends with exit code 1.
class TrevaskoApplication : public QApplication
{
    Q_OBJECT
public:
    TrevaskoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // The error in the user's language, also as a diagnostic line.
    static void ShowFatal(const QString& errorText);
};
