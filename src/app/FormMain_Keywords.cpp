#include "FormMain.h"

#include "keywords/FormKeyWords.h"

void FormMain::toolStripButton_KeywordsList_Click()
{
    // The command is disabled during runs; this also stops a click that raced the state change.
    if (isRunning())
        return;
    FormKeyWords form(this);
    form.exec();
}
