#include "TrevaskoApplication.h"

#include "common/Diag.h"
#include "Dialogs.h"

#include <cstdlib>
#include <exception>

TrevaskoApplication::TrevaskoApplication(int& argc, char** argv) : QApplication(argc, argv)
{
}

bool TrevaskoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowFatal(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowFatal(QStringLiteral("unknown error"));
    }
    // Unwinding through Qt's event loop is not safe; end here, as the guard of main would.
    std::_Exit(1);
}

void TrevaskoApplication::ShowFatal(const QString& errorText)
{
    Diag::Line(QStringLiteral("System initialization failed ") + errorText);
    Dialogs::Plain(nullptr, QStringLiteral(" Tip"),
                   QStringLiteral("System initialization failed ") + errorText);
}
