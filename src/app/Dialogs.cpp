/*
 * Shows message boxes, file pickers and passing notices, or hands the question to a test hook
 * instead. Each asking method packs its arguments into a DialogRequest; if s_hook is set, the hook
 * gets that request, its answer stands in for the user's and nothing appears on screen. Otherwise
 * Message and both confirmations go to runStyledBox, Plain builds a bare QMessageBox, the file
 * methods call QFileDialog and the notices go to TransientNotice. s_hook is shared by the whole
 * program, so a hook stays in force for later calls until it is replaced.
 */
#include "Dialogs.h"

#include "TransientNotice.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

Dialogs::Hook Dialogs::s_hook;

namespace {

const char* const kOkStyle =
    "QPushButton { color: white; border: none; border-radius: 4px; padding: 5px 18px;"
    " background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
    " stop:0 #6253E1, stop:1 #04BEFE); }"
    "QPushButton:pressed { background: #4a3fc0; }";

QMessageBox::Icon boxIcon(DialogRequest::Icon icon)
{
    // QMessageBox has no success icon, so Success shares the information one. Without a default
    // label, a compiler that checks enum switches can point at a new enumerator that has no case
    // yet.
    switch (icon) {
    case DialogRequest::Icon::Information:
    case DialogRequest::Icon::Success:
        return QMessageBox::Information;
    case DialogRequest::Icon::Warning:
        return QMessageBox::Warning;
    case DialogRequest::Icon::Error:
        return QMessageBox::Critical;
    case DialogRequest::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Modal, closable only by its buttons, 11-point text, the gradient OK button.
bool runStyledBox(QWidget* parent, const DialogRequest& r)
{
    // NoButton keeps standard buttons out, so the box holds just the ones added below, with the
    // caller's texts.
    QMessageBox box(boxIcon(r.icon), r.title, r.text, QMessageBox::NoButton, parent);
    QFont f = box.font();
    f.setPointSizeF(11);
    box.setFont(f);
    box.setWindowFlag(Qt::WindowCloseButtonHint, false);
    QPushButton* ok = box.addButton(r.okText, QMessageBox::AcceptRole);
    ok->setStyleSheet(QString::fromLatin1(kOkStyle));
    QPushButton* cancel = nullptr;
    if (r.kind == DialogRequest::Kind::Confirm)
        cancel = box.addButton(r.cancelText, QMessageBox::RejectRole);
    // Both conditions matter: a request may name Cancel as its default, but only a Confirm request
    // creates that button. In the other cases Enter presses OK.
    if (cancel && r.defaultButton == DialogRequest::Button::Cancel)
        box.setDefaultButton(cancel);
    else
        box.setDefaultButton(ok);
    // Escape maps to Cancel on a confirmation and to nothing on a plain message.
    box.setEscapeButton(cancel ? static_cast<QAbstractButton*>(cancel) : static_cast<QAbstractButton*>(ok));
    box.exec();
    // For buttons added by hand the return value of exec() is not meaningful, so the clicked
    // button itself is compared: OK gives true, Cancel gives false.
    return box.clickedButton() == ok;
}

} // namespace

void Dialogs::SetTestHook(Hook hook)
{
    // An empty std::function tests as false, which is how a null hook sends the methods below on
    // to the real dialogs.
    s_hook = std::move(hook);
}

void Dialogs::Message(QWidget* parent, const QString& title, const QString& text, DialogRequest::Icon icon,
                      const QString& okText)
{
    // The braces fill DialogRequest by position: kind, icon, title, text, okText, cancelText,
    // filter, suggestedPath, defaultButton. Moving or inserting a field in the struct shifts the
    // values in every method here.
    DialogRequest r{DialogRequest::Kind::Message, icon, title, text, okText, {}, {}, {},
                    DialogRequest::Button::Ok};
    if (s_hook) {
        s_hook(r);
        return;
    }
    runStyledBox(parent, r);
}

bool Dialogs::Confirm(QWidget* parent, const QString& title, const QString& text, const QString& okText,
                      const QString& cancelText, DialogRequest::Icon icon)
{
    DialogRequest r{DialogRequest::Kind::Confirm, icon, title, text, okText, cancelText, {}, {},
                    DialogRequest::Button::Ok};
    if (s_hook)
        return s_hook(r).accepted;
    return runStyledBox(parent, r);
}

bool Dialogs::ConfirmDestructive(QWidget* parent, const QString& title, const QString& text,
                                 const QString& okText, const QString& cancelText)
{
    DialogRequest r{
        DialogRequest::Kind::Confirm, DialogRequest::Icon::Warning, title, text, okText, cancelText, {}, {},
        DialogRequest::Button::Cancel};
    if (s_hook)
        return s_hook(r).accepted;
    return runStyledBox(parent, r);
}

void Dialogs::Plain(QWidget* parent, const QString& caption, const QString& text, DialogRequest::Icon icon)
{
    DialogRequest r{DialogRequest::Kind::Plain, icon, caption, text, {}, {}, {}, {},
                    DialogRequest::Button::Ok};
    if (s_hook) {
        s_hook(r);
        return;
    }
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, parent);
    box.exec();
}

QString Dialogs::OpenFile(QWidget* parent, const QString& caption, const QString& filter)
{
    DialogRequest r{DialogRequest::Kind::OpenFile, DialogRequest::Icon::None, caption, {}, {}, {}, filter, {},
                    DialogRequest::Button::Ok};
    if (s_hook)
        return s_hook(r).path;
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QString Dialogs::SaveFile(QWidget* parent, const QString& caption, const QString& filter,
                          const QString& suggestedPath)
{
    DialogRequest r{
        DialogRequest::Kind::SaveFile, DialogRequest::Icon::None, caption, {}, {}, {}, filter, suggestedPath,
        DialogRequest::Button::Ok};
    if (s_hook)
        return s_hook(r).path;
    // suggestedPath gives both the folder to start in and, if it ends in a file name, the name
    // already filled in.
    return QFileDialog::getSaveFileName(parent, caption, suggestedPath, filter);
}

void Dialogs::NoticeSuccess(QWidget* parent, const QString& text)
{
    // A notice has no title, so the text follows an empty third field. The hook's answer is
    // dropped, as there is nothing to accept.
    DialogRequest r{DialogRequest::Kind::Notice, DialogRequest::Icon::Success, {}, text, {}, {}, {}, {},
                    DialogRequest::Button::Ok};
    if (s_hook) {
        s_hook(r);
        return;
    }
    TransientNotice::Show(parent, text, TransientNotice::Kind::Success);
}

void Dialogs::NoticeWarning(QWidget* parent, const QString& text)
{
    DialogRequest r{DialogRequest::Kind::Notice, DialogRequest::Icon::Warning, {}, text, {}, {}, {}, {},
                    DialogRequest::Button::Ok};
    if (s_hook) {
        s_hook(r);
        return;
    }
    TransientNotice::Show(parent, text, TransientNotice::Kind::Warning);
}
