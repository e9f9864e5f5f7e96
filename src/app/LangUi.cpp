/*
 * Puts the texts of the language tables on a form's widgets and switches the program's language.
 * ApplyToForm walks the widget tree three times: for controls, for tool bars and menu bars, and
 * for menus registered through AttachContextMenu. Keys are made of the form's and the object's
 * names, and the present text serves as fallback. LoadLanguage loads the tables, the default
 * locale and Qt's own texts but touches no widget, so open forms need ApplyToForm afterwards.
 */
#include "LangUi.h"

#include "common/Lang.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QTranslator>

namespace {

const char* const kContextMenuProperty = "trevasko_contextMenu";

QString keyFor(const QString& formName, const QString& objectName)
{
    return formName + QLatin1Char('.') + objectName;
}

// A tab page's text is its tab's title; QTabWidget keeps the pages in an inner stack.
QTabWidget* owningTabWidget(QWidget* page, int* index)
{
    // Climbs from page to stack to tab widget and gives null if either step finds another type, so
    // ordinary widgets fall out here.
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    if (!stack)
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    if (!tabs)
        return nullptr;
    *index = tabs->indexOf(page);
    return *index >= 0 ? tabs : nullptr;
}

void applyToControl(const QString& formName, QWidget* w)
{
    const QString name = w->objectName();
    // Without a name there is no key to look up. The widget's children are still visited, since
    // walkControls does the descending.
    if (name.isEmpty())
        return;
    const QString key = keyFor(formName, name);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(Lang::T(key, label->text()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        // Tool-bar buttons show their action's text; the action is translated by the tool-bar walk.
        if (!qobject_cast<QToolBar*>(w->parentWidget()))
            button->setText(Lang::T(key, button->text()));
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(Lang::T(key, group->title()));
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // Only the placeholder is translated, as the text itself belongs to the user. An edit
        // without a placeholder doesn't gain one.
        if (!edit->placeholderText().isEmpty())
            edit->setPlaceholderText(Lang::T(key, edit->placeholderText()));
    } else {
        int index = -1;
        if (auto* tabs = owningTabWidget(w, &index))
            tabs->setTabText(index, Lang::T(key, tabs->tabText(index)));
    }
}

void walkControls(const QString& formName, QWidget* parent)
{
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Child windows, such as dialogs, are forms with their own names and would get wrong keys
        // here. Menus count as windows too, which is why they need walks of their own.
        if (!w || w->isWindow())
            continue;
        applyToControl(formName, w);
        walkControls(formName, w);
    }
}

void applyToActions(const QString& formName, const QList<QAction*>& actions)
{
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        if (!a->objectName().isEmpty())
            a->setText(Lang::T(keyFor(formName, a->objectName()), a->text()));
        // Submenus use the same form name, so their depth doesn't show in the key.
        if (QMenu* sub = a->menu())
            applyToActions(formName, sub->actions());
    }
}

void walkToolBars(const QString& formName, QWidget* parent)
{
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow())
            continue;
        // Once a bar is found, its actions are translated and its child widgets are not searched
        // further.
        if (qobject_cast<QToolBar*>(w) || qobject_cast<QMenuBar*>(w))
            applyToActions(formName, w->actions());
        else
            walkToolBars(formName, w);
    }
}

void walkContextMenus(const QString& formName, QWidget* parent)
{
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow())
            continue;
        // A widget without the property yields a null pointer, which the cast passes on, so only
        // controls given a menu through AttachContextMenu get past this test.
        if (auto* menu = qobject_cast<QMenu*>(w->property(kContextMenuProperty).value<QObject*>()))
            applyToActions(formName, menu->actions());
        walkContextMenus(formName, w);
    }
}

// Qt's own Chinese texts. Qt 6 moved the file dialog's type names ("Folder", "File") to a context
// that Debian's table does not have yet; they are looked up under the file dialog's context too.
class QtTexts : public QTranslator
{
public:
    bool load(const QLocale& locale)
    {
        // The table is found by language, under names such as qtbase_zh_CN, in Qt's own
        // translations folder.
        return m_base.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override
    {
        QString text = m_base.translate(context, source, disambiguation, n);
        // The second lookup happens only when the first finds nothing, so a table that has the
        // newer context takes precedence. An empty result lets Qt go on to its next source.
        if (text.isEmpty() && qstrcmp(context, "QAbstractFileIconProvider") == 0)
            text = m_base.translate("QFileDialog", source, disambiguation, n);
        return text;
    }
    // load() fills m_base and leaves the inherited translator without data, so the answer has to
    // come from m_base.
    bool isEmpty() const override { return m_base.isEmpty(); }

private:
    QTranslator m_base;
};

} // namespace

void LangUi::ApplyToForm(QWidget* form)
{
    if (!form)
        return;
    const QString formName = form->objectName();
    walkControls(formName, form);
    walkToolBars(formName, form);
    walkContextMenus(formName, form);
}

void LangUi::AttachContextMenu(QWidget* control, QMenu* menu)
{
    control->setProperty(kContextMenuProperty, QVariant::fromValue<QObject*>(menu));
}

QString LangUi::CultureFor(const QString& language)
{
    // Any language but zh-CN becomes English: both de and zh-TW give en-US.
    return language == QLatin1String("zh-CN") ? QStringLiteral("zh-CN") : QStringLiteral("en-US");
}

QString LangUi::LoadLanguage(const QString& language)
{
    const QString culture = CultureFor(language);
    // An error here doesn't stop the switch; the locale and Qt's texts are still set, and the
    // caller gets the error at the end.
    const QString error = Lang::Load(culture);
    // Dates, numbers and the calendar's month and day names follow the language too.
    QLocale::setDefault(QLocale(culture));
    // Qt's texts are English already; Chinese ones come from Debian's qt6-translations-l10n.
    static QtTexts* qtTexts = nullptr;
    // The old translator goes first, so repeated switches never stack them and a change to English
    // leaves none installed. Installing doesn't hand over ownership, hence the static pointer and
    // the delete.
    if (qtTexts) {
        QCoreApplication::removeTranslator(qtTexts);
        delete qtTexts;
        qtTexts = nullptr;
    }
    if (culture == QLatin1String("zh-CN") && QCoreApplication::instance()) {
        auto* t = new QtTexts;
        if (t->load(QLocale(QLocale::Chinese, QLocale::China))) {
            QCoreApplication::installTranslator(t);
            qtTexts = t;
        } else {
            delete t;
        }
    }
    return error;
}
