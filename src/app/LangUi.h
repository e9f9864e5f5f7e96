#pragma once

#include <QString>

class QWidget;
class QMenu;

// Applies the current language to a window: every named control, tool-bar item, menu item and
// context-menu item gets the text of the key "<window name>.<object name>", its current text being
// the fallback (so a key the language lacks keeps what the control shows). A named text box gets
// its placeholder from its key.
class LangUi
{
public:
    // The program's culture for a langselectvalue: "zh-CN", or "en-US" for anything else.
    static QString CultureFor(const QString& language);
    // Opens the program's tables for the language and puts Qt's own texts (standard buttons, file
    // dialogs) in it too. Answers the empty text on success, otherwise the error.
    static QString LoadLanguage(const QString& language);

    static void ApplyToForm(QWidget* form);

    // Marks a menu as the context menu of a control, so ApplyToForm walks it with that control.
    static void AttachContextMenu(QWidget* control, QMenu* menu);
};
