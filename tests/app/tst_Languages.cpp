/*
 * Checks the program's two language tables, switching between them, and the places their texts end
 * up: Qt's own strings, export headers and the widgets of a form. The loaded language is one state
 * shared by the whole process, so a test loads or sets the tables it needs before reading texts,
 * and the tables are unloaded after each test. Lookups take a key and a fallback, and many checks
 * turn on which of the two comes back. The form test swaps in small tables of its own, so it
 * doesn't depend on the real wording.
 */
#include "common/Lang.h"
#include "export/ExcelExporter.h"
#include "LangUi.h"
#include "webmine/WebsiteListImporter.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

class tst_Languages : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function, even a failed one, so a language left loaded
    // can't leak into the next test. The first check of the load test relies on it.
    void cleanup() { Lang::Unload(); }

    void tablesHoldTheSameFullKeySet()
    {
        QString error;
        const Lang::Table en = Lang::BuiltInTable("en-US", &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const Lang::Table zh = Lang::BuiltInTable("zh-CN", &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The exact count catches a key dropped from both tables at once, which the set comparison
        // below would let through. Adding or removing a key means changing both tables and both
        // numbers here.
        QCOMPARE(en.size(), 479);
        QCOMPARE(zh.size(), 479);
        QCOMPARE(QSet<QString>(en.keyBegin(), en.keyEnd()), QSet<QString>(zh.keyBegin(), zh.keyEnd()));
        // Spellings that callers rely on.
        for (const char* key :
             {"FormSetting.label_lang_setitng", "MesageText_sure_delete", "MesageTip_info",
              "FormMain.Table_shangjiainfo_R_set_pending", "Table_header_shangjiainfo_GoogleMapsURL",
              "FormFilter_IsDoText_2", "Keyword_IsDoText_3", "formButton_SAVE_Edit"})
            QVERIFY2(en.contains(key), key);

        const QRegularExpression han(QStringLiteral("\\p{Han}"));
        int chineseTexts = 0;
        // Walking the Chinese table alone covers the English one too, since their key sets were
        // just found equal.
        for (auto it = zh.begin(); it != zh.end(); ++it) {
            QVERIFY2(!it->isEmpty(), qPrintable(it.key()));
            QVERIFY2(!en.value(it.key()).isEmpty(), qPrintable(it.key()));
            QVERIFY2(!en.value(it.key()).contains(han), qPrintable(it.key()));
            if (it->contains(han))
                ++chineseTexts;
        }
        // Only brand names (Facebook, TikTok, ...) stay untranslated.
        QVERIFY(chineseTexts >= 140);
        // The error text was empty after the last successful call, so a non-empty one here must
        // come from this lookup.
        QCOMPARE(Lang::BuiltInTable("fr-FR", &error).size(), 0);
        QVERIFY(!error.isEmpty());
    }

    void loadSwitchesCultureAndKeepsStateOnFailure()
    {
        QCOMPARE(Lang::T("FormMain_IsDoText_0", "fb"), QString("fb")); // nothing loaded yet
        // Load answers with an error text, and an empty one means success.
        QCOMPARE(Lang::Load("zh-CN"), QString());
        QCOMPARE(Lang::CurrentCulture(), QString("zh-CN"));
        QCOMPARE(Lang::T("FormMain_IsDoText_0", ""), QString("已完成"));
        QCOMPARE(Lang::T("no_such_key", "fb"), QString("fb"));

        // An empty or malformed culture name is refused, and the Chinese table must stay in use.
        // That differs from de-DE below, a well-formed name that loads without error although it
        // has no texts.
        QVERIFY(!Lang::Load("").isEmpty());
        QVERIFY(!Lang::Load("not a culture").isEmpty());
        QCOMPARE(Lang::CurrentCulture(), QString("zh-CN"));
        QCOMPARE(Lang::T("FormMain_IsDoText_0", ""), QString("已完成"));

        QCOMPARE(Lang::Load("en-US"), QString());
        QCOMPARE(Lang::T("FormMain_IsDoText_0", ""), QString("Done"));
        // A culture the program has no table for answers the fallbacks.
        QCOMPARE(Lang::Load("de-DE"), QString());
        QCOMPARE(Lang::T("FormMain_IsDoText_0", "fb"), QString("fb"));
    }

    // Qt's own texts and the locale follow the program's language; anything else reads English.
    void loadLanguageSetsQtTextsAndLocale()
    {
        QCOMPARE(LangUi::LoadLanguage("zh-CN"), QString());
        QCOMPARE(Lang::CurrentCulture(), QString("zh-CN"));
        // A default-constructed QLocale takes the application's default locale, so this sees
        // whether the load changed it.
        QCOMPARE(QLocale().name(), QString("zh_CN"));
        // Qt's translation file may not be installed on the machine; the Chinese Qt texts are
        // checked only where it exists.
        if (QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_zh_CN.qm")) {
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("取消"));
            // The file dialog's type column.
            QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"), QString("文件夹"));
        }
        // Running after the Chinese load, the first pass also shows that Chinese Qt texts don't
        // linger. An unsupported or empty culture ends as en-US here, whereas Lang::Load refuses
        // an empty one.
        for (const char* other : {"en-US", "fr-FR", ""}) {
            QCOMPARE(LangUi::LoadLanguage(other), QString());
            QCOMPARE(Lang::CurrentCulture(), QString("en-US"));
            QCOMPARE(QLocale().name(), QString("en_US"));
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancel"));
            QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"), QString("Folder"));
        }
    }

    // An export's headers are the table's headers in the chosen language, and a Chinese export's
    // Company and Website headers are still known to the import.
    void exportHeadersFollowTheLanguage()
    {
        for (const char* culture : {"en-US", "zh-CN"}) {
            QCOMPARE(Lang::Load(culture), QString());
            const Lang::Table table = Lang::BuiltInTable(culture);
            const QList<QString> texts = table.values();
            // The header is looked for among the table's values, so a column whose header fell
            // back to a stored name that is no table text fails, and the message names culture and
            // column.
            for (const ExcelExporter::Column& c : ExcelExporter::ColumnTable())
                QVERIFY2(texts.contains(ExcelExporter::HeaderText(c.name)),
                         qPrintable(culture + (" " + c.name)));
            QVERIFY(WebsiteListImporter::IsCompanyHeader(ExcelExporter::HeaderText("Company")));
            QVERIFY(WebsiteListImporter::IsWebsiteHeader(ExcelExporter::HeaderText("Website")));
            // The map link column must not pass for the website column when an exported sheet is
            // imported again.
            QVERIFY(!WebsiteListImporter::IsWebsiteHeader(ExcelExporter::HeaderText("GoogleMapsUrl")));
        }
        // The loop ended on zh-CN, which is still loaded here.
        QCOMPARE(ExcelExporter::HeaderText("Createdon"), QString("创建时间"));
        Lang::Unload();
        QCOMPARE(ExcelExporter::HeaderText("Createdon"), QString("Createdon")); // no table: the stored name
    }

    void applyToFormWalksControlsBarsMenusAndContextMenus()
    {
        // Each key is the form's object name, a dot, then the control's or action's object name,
        // so "Win.label_a" belongs to label_a inside Win.
        Lang::SetTables({{"en-US",
                          {{"Win.label_a", "Label A"},
                           {"Win.button_b", "Button B"},
                           {"Win.menu_top", "Top menu"},
                           {"Win.item_sub", "Sub item"},
                           {"Win.item_deep", "Deep item"},
                           {"Win.tool_a", "Tool A"},
                           {"Win.ctx_a", "Context A"},
                           {"Win.tab_one", "Tab One"},
                           {"Win.edit_find", "Find a place"},
                           {"Win.edit_plain", "not a placeholder"},
                           {"Win.label_empty", ""}}}},
                        "en-US");
        QMainWindow win;
        win.setObjectName("Win");
        win.setWindowTitle("title stays");
        auto* central = new QWidget(&win);
        win.setCentralWidget(central);
        auto* labelA = new QLabel("a", central);
        labelA->setObjectName("label_a");
        auto* unnamed = new QLabel("no name", central);
        auto* missing = new QLabel("开始搜索1", central);
        missing->setObjectName("label_missing");
        // Its key exists but holds an empty text, which must not blank the label.
        auto* emptyText = new QLabel("design", central);
        emptyText->setObjectName("label_empty");
        auto* find = new QLineEdit(central);
        find->setObjectName("edit_find");
        find->setPlaceholderText("Filter Country");
        auto* plainEdit = new QLineEdit(central); // no placeholder: its text is the user's
        plainEdit->setObjectName("edit_plain");
        plainEdit->setText("typed");
        auto* tabs = new QTabWidget(central);
        // The tab's caption is looked up by the page's object name.
        auto* page = new QWidget;
        page->setObjectName("tab_one");
        tabs->addTab(page, "one");
        // Left unnamed on purpose: the walk must go on through it, and the button's key is still
        // "Win.button_b", without the path.
        auto* inner = new QWidget(page);
        auto* button = new QPushButton("b", inner); // nested two levels down
        button->setObjectName("button_b");

        QMenu* top = win.menuBar()->addMenu("top");
        // A menu's title is the text of its menu action, so the name goes on that action.
        top->menuAction()->setObjectName("menu_top");
        QAction* sub = top->addAction("sub");
        sub->setObjectName("item_sub");
        QMenu* nested = top->addMenu("nested");
        QAction* deep = nested->addAction("deep");
        deep->setObjectName("item_deep");
        QToolBar* bar = win.addToolBar("bar");
        QAction* tool = bar->addAction("tool");
        tool->setObjectName("tool_a");
        auto* ctx = new QMenu(labelA);
        QAction* ctxA = ctx->addAction("ctx");
        ctxA->setObjectName("ctx_a");
        // Same parent and same action name as the attached menu, so only the AttachContextMenu
        // call can explain why one is translated and the other isn't.
        QAction* detached = (new QMenu(labelA))->addAction("not attached");
        detached->setObjectName("ctx_a");
        LangUi::AttachContextMenu(labelA, ctx);

        LangUi::ApplyToForm(&win);
        QCOMPARE(labelA->text(), QString("Label A"));
        QCOMPARE(button->text(), QString("Button B"));
        QCOMPARE(unnamed->text(), QString("no name"));
        QCOMPARE(missing->text(), QString("开始搜索1"));
        QCOMPARE(emptyText->text(), QString("design"));
        QCOMPARE(tabs->tabText(0), QString("Tab One"));
        QCOMPARE(find->placeholderText(), QString("Find a place"));
        QCOMPARE(plainEdit->text(), QString("typed"));
        QCOMPARE(plainEdit->placeholderText(), QString());
        QCOMPARE(top->menuAction()->text(), QString("Top menu"));
        QCOMPARE(sub->text(), QString("Sub item"));
        QCOMPARE(deep->text(), QString("Deep item"));
        QCOMPARE(tool->text(), QString("Tool A"));
        QCOMPARE(ctxA->text(), QString("Context A"));
        QCOMPARE(detached->text(), QString("not attached"));
        QCOMPARE(win.windowTitle(), QString("title stays"));

        // A language without the key leaves the previous language's text.
        Lang::SetTables({{"zh-CN", {{"Win.label_a", "标签"}}}}, "zh-CN");
        // A second pass works because lookups go by object name, not by the text currently shown.
        LangUi::ApplyToForm(&win);
        QCOMPARE(labelA->text(), QString("标签"));
        QCOMPARE(button->text(), QString("Button B"));
    }
};

// Creates the QApplication that the widgets need before running the tests.
QTEST_MAIN(tst_Languages)
#include "tst_Languages.moc"
