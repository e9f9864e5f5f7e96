#include "FormMain.h"

#include "keywords/FormKeyWords.h"

#include "common/Diag.h"

#include <exception>

void FormMain::toolStripButton_KeywordsList_Click()
{
    // The command is disabled during runs; this also stops a click that raced the state change.
    if (isRunning())
        return;
    try {
        FormKeyWords form(this);
        form.exec();
    } catch (const std::exception& e) {
        Diag::Line(QStringLiteral("toolStripButton_KeywordsList_Click异常") + QString::fromUtf8(e.what()));
    }
}
