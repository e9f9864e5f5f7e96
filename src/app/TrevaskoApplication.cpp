/*
 * Wraps Qt's event delivery so that an exception escaping a handler is logged, shown and followed
 * by the end of the process. Exceptions thrown outside notify, such as on a pool thread's own
 * work, do not pass through here.
 */
#include "TrevaskoApplication.h"

#include "common/Diag.h"
#include "common/Lang.h"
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
        ShowFatal(Lang::T(QStringLiteral("App_unknown_error"), QStringLiteral("unknown error")));
    }
    // Unwinding through Qt's event loop is not safe; end here, as the guard of main would.
    std::_Exit(1);
}

void TrevaskoApplication::ShowFatal(const QString& errorText)
{
    // Logged before the dialog opens, so the cause is on record even if showing it fails.
    Diag::Line(QStringLiteral("The program stopped because of an error: ") + errorText);
    Dialogs::Plain(nullptr, Lang::T(QStringLiteral("MesageTip_info"), QStringLiteral("Information")),
                   Lang::T(QStringLiteral("App_fatal_error"),
                           QStringLiteral("The program stopped because of an error: %1"))
                       .arg(errorText));
}
