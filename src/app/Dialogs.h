#pragma once

#include <functional>
#include <QString>

class QWidget;

// What a dialog or notice asks; a test hook receives it instead of the user.
struct DialogRequest
{
    enum class Kind
    {
        Message, // modal message with one OK button
        Confirm, // modal message with OK and Cancel
        Plain,   // plain message box (errors that reach the user unformatted)
        OpenFile,
        SaveFile,
        Notice, // transient notice, vanishes by itself
    };
    enum class Icon
    {
        None,
        Information,
        Warning,
        Error,
        Success,
    };
    enum class Button
    {
        Ok,
        Cancel,
    };
    Kind kind = Kind::Message;
    Icon icon = Icon::None;
    QString title;
    QString text;
    QString okText;
    QString cancelText;
    QString filter;
    QString suggestedPath;
    Button defaultButton = Button::Ok; // what Enter presses
};

struct DialogAnswer
{
    bool accepted = false; // OK pressed (Confirm)
    QString path;          // chosen file (OpenFile, SaveFile); empty = cancelled
};

// Every modal message, file dialog and transient notice of the program goes through here, so a test
// can see what was asked and answer it.
class Dialogs
{
public:
    using Hook = std::function<DialogAnswer(const DialogRequest&)>;
    // A null hook restores the real dialogs.
    static void SetTestHook(Hook hook);

    static void Message(QWidget* parent, const QString& title, const QString& text,
                        DialogRequest::Icon icon = DialogRequest::Icon::Information,
                        const QString& okText = QStringLiteral("OK"));
    static bool Confirm(QWidget* parent, const QString& title, const QString& text, const QString& okText,
                        const QString& cancelText, DialogRequest::Icon icon = DialogRequest::Icon::Warning);
    // A confirmation of something that cannot be undone: Cancel is the default, so Enter keeps the data.
    static bool ConfirmDestructive(QWidget* parent, const QString& title, const QString& text,
                                   const QString& okText, const QString& cancelText);
    static void Plain(QWidget* parent, const QString& caption, const QString& text,
                      DialogRequest::Icon icon = DialogRequest::Icon::None);
    // Empty when cancelled.
    static QString OpenFile(QWidget* parent, const QString& caption, const QString& filter);
    static QString SaveFile(QWidget* parent, const QString& caption, const QString& filter,
                            const QString& suggestedPath);
    static void NoticeSuccess(QWidget* parent, const QString& text);
    static void NoticeWarning(QWidget* parent, const QString& text);

private:
    static Hook s_hook;
};
