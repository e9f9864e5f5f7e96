#pragma once

class QWidget;
class QMenu;

// Applies the current language to a window: every named control, tool-bar item, menu item and
// context-menu item gets the text of the key "<window name>.<object name>", its current text being
// the fallback (so a key the language lacks keeps what the control shows).
class LangUi
{
public:
    static void ApplyToForm(QWidget* form);

    // Marks a menu as the context menu of a control, so ApplyToForm walks it with that control.
    static void AttachContextMenu(QWidget* control, QMenu* menu);
};
