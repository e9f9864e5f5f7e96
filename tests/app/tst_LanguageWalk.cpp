// Opens every window the user can reach without a network, in each language, and fails on any
// visible text that is not made from that language's table.
#include "common/Lang.h"
#include "config/AppInfo.h"
#include "config/DataPaths.h"
#include "config/Settings.h"
#include "WindowTestFixture.h"

#include <functional>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>

namespace {

// Texts that no table holds, each with why it may show.
struct Allowed
{
    const char* pattern;
    const char* reason;
};
const Allowed kAllowed[] = {
    {R"(\b(Ctrl|Shift|Alt|Meta)(\+(Ctrl|Shift|Alt|Meta))*\+[^\s)\x02\x05]+)",
     "a shortcut of modifiers and a key, as the keyboard shows it"},
    {R"(\b(Ctrl|Shift|Alt|Meta|Esc|Del|F\d{1,2})\b)", "shortcut keys, named as the keyboard shows them"},
    {R"(\bhttps?://\S+)", "web addresses configured in the build"},
    {R"(\S+@\S+)", "the support e-mail address configured in the build"},
    {R"(\bxlsx?\b)", "file name extensions in the file dialogs' filters"},
    {R"(\b(yyyy|MM|dd)\b)", "the date picker's format pattern"},
    {R"(^(English|中文)$)", "the language choice names each language in itself, so a user finds theirs"},
};

QString plain(QString text)
{
    if (Qt::mightBeRichText(text)) {
        QTextDocument doc;
        doc.setHtml(text);
        text = doc.toPlainText();
    }
    // Mnemonic markers are not shown; "&&" shows as "&".
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

} // namespace

class tst_LanguageWalk : public QObject, WindowTestFixture
{
    Q_OBJECT

    struct Piece
    {
        QRegularExpression match;
        QString mark;
    };
    QList<Piece> m_pieces; // the table's texts, cut at their %1 places, longest first
    QList<QRegularExpression> m_allowed;
    QStringList m_faults;
    int m_checked = 0;

    void learn(const QString& culture)
    {
        m_pieces.clear();
        // Each piece, with whether a %n place stands before or after it in its text.
        QHash<QString, std::pair<bool, bool>> places;
        QString error;
        const Lang::Table table = Lang::BuiltInTable(culture, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        static const QRegularExpression placeholder(QStringLiteral("%\\d"));
        for (const QString& value : table) {
            // Shown without their mnemonic markers ("&File" shows as "File").
            const QStringList parts = plain(value).split(placeholder);
            for (qsizetype i = 0; i < parts.size(); ++i) {
                const QString piece = parts.at(i).trimmed();
                if (piece.isEmpty())
                    continue;
                auto& [before, after] = places[piece];
                before = before || i > 0;
                after = after || i + 1 < parts.size();
            }
        }
        QStringList pieces = places.keys();
        std::sort(pieces.begin(), pieces.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        // A Latin word of the table matches whole words only ("to" is not in "October").
        auto latin = [](QChar c) { return c.isLetter() && c.unicode() < 0x80; };
        for (const QString& piece : pieces) {
            Piece p;
            p.match =
                QRegularExpression((latin(piece.front()) ? QStringLiteral("(?<![A-Za-z])") : QString()) +
                                   QRegularExpression::escape(piece) +
                                   (latin(piece.back()) ? QStringLiteral("(?![A-Za-z])") : QString()));
            // A %n place is where another text may join it.
            p.mark = (places[piece].first ? QStringLiteral("\x05") : QString()) + QStringLiteral("\x02") +
                     (places[piece].second ? QStringLiteral("\x05") : QString());
            m_pieces.append(p);
        }
        m_allowed.clear();
        // Names and facts of the product, the same in every language.
        for (const QString& fact : {AppInfo::displayName(), AppInfo::productName(), AppInfo::version(),
                                    AppInfo::makerName(), AppInfo::companyName()})
            if (!fact.isEmpty())
                m_allowed.append(QRegularExpression(QRegularExpression::escape(fact)));
        for (const Allowed& a : kAllowed)
            m_allowed.append(QRegularExpression(QString::fromUtf8(a.pattern)));
        // The calendar's month and day names come from the language's locale.
        const QLocale locale(culture);
        QStringList names;
        for (int m = 1; m <= 12; ++m)
            names << locale.monthName(m) << locale.standaloneMonthName(m)
                  << locale.monthName(m, QLocale::ShortFormat)
                  << locale.standaloneMonthName(m, QLocale::ShortFormat);
        for (int d = 1; d <= 7; ++d)
            names << locale.dayName(d) << locale.standaloneDayName(d)
                  << locale.dayName(d, QLocale::ShortFormat)
                  << locale.standaloneDayName(d, QLocale::ShortFormat)
                  << locale.standaloneDayName(d, QLocale::NarrowFormat);
        names.removeDuplicates();
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& name : names)
            m_allowed.append(QRegularExpression(QStringLiteral("(?<!\\p{L})") +
                                                QRegularExpression::escape(name) +
                                                QStringLiteral("(?!\\p{L})")));
    }

    // What is left of a text once every table piece and allowed name is taken out must be numbers,
    // punctuation and space; two table pieces side by side with only space between are a phrase
    // made up in code ("Filter" + "Country"), not a text of the table, unless one of them has a %n
    // place on that side.
    void check(const QString& where, const QString& shown)
    {
        const QString text = plain(shown);
        ++m_checked;
        QString rest = text;
        for (const Piece& piece : m_pieces)
            rest.replace(piece.match, piece.mark);
        for (const QRegularExpression& re : m_allowed)
            rest.replace(re, QStringLiteral("\x03"));
        static const QRegularExpression neutral(QStringLiteral("^[\\s\\d\\p{P}\\p{S}\x02\x03\x05]*$"));
        static const QRegularExpression joined(QStringLiteral("\x02\\s*\x02"));
        if (!neutral.match(rest).hasMatch() || joined.match(rest).hasMatch())
            m_faults.append(QStringLiteral("%1: \"%2\" (left: \"%3\")")
                                .arg(where, text,
                                     rest.replace(QLatin1Char('\x02'), QLatin1Char('#'))
                                         .replace(QLatin1Char('\x03'), QLatin1Char('~'))
                                         .remove(QLatin1Char('\x05'))
                                         .simplified()));
    }

    void checkActions(const QString& where, const QList<QAction*>& actions)
    {
        for (QAction* a : actions) {
            if (a->isSeparator())
                continue;
            const QString name = where + QLatin1Char('/') + a->objectName();
            check(name, a->text());
            check(name + QStringLiteral(" tool tip"), a->toolTip());
            if (QMenu* sub = a->menu())
                checkActions(name, sub->actions());
        }
    }

    void checkView(const QString& where, QAbstractItemView* view)
    {
        QAbstractItemModel* model = view->model();
        if (!model)
            return;
        for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
            const int count = o == Qt::Horizontal ? model->columnCount() : model->rowCount();
            for (int i = 0; i < count && i < 50; ++i)
                check(QStringLiteral("%1 header %2").arg(where).arg(i),
                      model->headerData(i, o, Qt::DisplayRole).toString());
        }
    }

    // Every page of every tab widget is shown in turn.
    void walk(QWidget* window)
    {
        walkShown(window);
        for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
            const int shown = tabs->currentIndex();
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                walkShown(window);
            }
            tabs->setCurrentIndex(shown);
        }
    }

    void walkShown(QWidget* window)
    {
        const QString windowName = window->objectName();
        check(windowName + QStringLiteral(" title"), window->windowTitle());
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (w->window() != window || !w->isVisibleTo(window))
                continue;
            const QString where =
                windowName + QLatin1Char('.') +
                (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                           : w->objectName());
            check(where + QStringLiteral(" tool tip"), w->toolTip());
            if (auto* l = qobject_cast<QLabel*>(w))
                check(where, l->text());
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                check(where, b->text());
            else if (auto* g = qobject_cast<QGroupBox*>(w))
                check(where, g->title());
            else if (auto* e = qobject_cast<QLineEdit*>(w))
                check(where + QStringLiteral(" placeholder"), e->placeholderText()); // its text is the user's
            else if (auto* c = qobject_cast<QComboBox*>(w)) {
                for (int i = 0; i < c->count(); ++i)
                    check(QStringLiteral("%1 item %2").arg(where).arg(i), c->itemText(i));
            } else if (auto* t = qobject_cast<QTabBar*>(w)) {
                for (int i = 0; i < t->count(); ++i)
                    check(QStringLiteral("%1 tab %2").arg(where).arg(i), t->tabText(i));
            } else if (auto* list = qobject_cast<QListWidget*>(w)) {
                for (int i = 0; i < list->count(); ++i)
                    check(QStringLiteral("%1 item %2").arg(where).arg(i), list->item(i)->text());
            } else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
                if (!qobject_cast<QHeaderView*>(v))
                    checkView(where, v);
            } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
                checkActions(where, bar->actions());
            }
            if (!qobject_cast<QMenuBar*>(w) && !qobject_cast<QMenu*>(w))
                checkActions(where, w->actions());
        }
        // Menus show when opened: context menus and drop-downs are walked hidden as they are.
        for (QMenu* menu : window->findChildren<QMenu*>())
            checkActions(windowName + QStringLiteral(" menu ") + menu->objectName(), menu->actions());
    }

    void checkAsked(const QString& where)
    {
        for (const DialogRequest& r : m_asked) {
            const QString name = QStringLiteral("%1 dialog %2").arg(where).arg(int(r.kind));
            for (const QString& text : {r.title, r.text, r.okText, r.cancelText, r.filter})
                check(name, text);
        }
        m_asked.clear();
    }

    // Triggers a command that opens a modal window, walks that window and closes it.
    // poke, when given, then does what raises the window's own messages.
    bool walkModal(QAction* command, const std::function<void(QWidget*)>& poke = {})
    {
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == m_window.get())
                return;
            poll.stop();
            walk(modal);
            if (poke)
                poke(modal);
            seen = true;
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->reject();
            else
                modal->close();
        });
        poll.start();
        command->trigger();
        return seen;
    }

private slots:
    void init() { QVERIFY(setUpWindowTest()); }
    void cleanup()
    {
        tearDownWindowTest();
        Lang::Unload();
    }

    void everyWindowSpeaksTheChosenLanguage_data()
    {
        QTest::addColumn<QString>("culture");
        QTest::newRow("en-US") << "en-US";
        QTest::newRow("zh-CN") << "zh-CN";
    }

    void everyWindowSpeaksTheChosenLanguage()
    {
        QFETCH(QString, culture);
        learn(culture);
        m_faults.clear();
        m_checked = 0;
        // The language comes from the settings file, as at a real start.
        TestSupport::writeFile(DataPaths::settingsFile(),
                               QStringLiteral("[FormSetting]\nlangselectvalue=%1\n").arg(culture).toUtf8());
        MainWindow& w = openWindow();
        QCOMPARE(Settings::language(), culture);
        walk(&w);
        checkAsked(QStringLiteral("start"));

        const auto click = [](QWidget* window, const char* button) {
            auto* b = window->findChild<QAbstractButton*>(QString::fromLatin1(button));
            QVERIFY2(b, button);
            // The keyword window keeps its add button off while it builds the place catalogue.
            QTRY_VERIFY_WITH_TIMEOUT(b->isEnabled(), 60000);
            b->click();
        };
        // Each window's own refusals: a setting out of range, adding keywords with none given.
        const std::pair<const char*, std::function<void(QWidget*)>> windows[] = {
            {"toolStripButton_Setting",
             [&](QWidget* d) {
                 d->findChild<QLineEdit*>(QStringLiteral("inputNumber_timeout_map"))
                     ->setText(QStringLiteral("0"));
                 click(d, "button_ok");
             }},
            {"toolStripButton_KeywordsList", [&](QWidget* d) { click(d, "button_add_list"); }},
            {"toolStripButton_Filter", {}},
            {"toolStripMenuItem_About", {}},
        };
        for (const auto& [command, poke] : windows) {
            const qsizetype before = m_asked.size();
            QVERIFY2(walkModal(action(w, command), poke), command);
            if (poke)
                QVERIFY2(m_asked.size() > before, command);
            checkAsked(QString::fromLatin1(command));
        }

        // The messages reachable with an empty store: export with nothing to export, the
        // confirmations of Clear and Clear cache (answered Cancel), and the import's file dialog.
        for (const char* command : {"toolStripButton_Save", "toolStripButton_Clear_Data",
                                    "toolStripButton_Clear_History", "toolStripMenuItem_Import"}) {
            const qsizetype before = m_asked.size();
            action(w, command)->trigger();
            QVERIFY2(m_asked.size() > before, command);
            checkAsked(QString::fromLatin1(command));
        }

        // Standard buttons and Qt's own dialogs (file dialogs) speak the language too.
        if (culture == QLatin1String("zh-CN"))
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));

        // The walk saw the windows: menus, tool bar, headers, the dialogs' labels and buttons.
        QVERIFY2(m_checked > 300, qPrintable(QString::number(m_checked)));
        m_faults.removeDuplicates();
        for (const QString& fault : m_faults)
            qWarning("%s", qPrintable(fault));
        QVERIFY2(m_faults.isEmpty(),
                 qPrintable(QStringLiteral("%1 texts not from the table").arg(m_faults.size())));
    }

    // The check itself: a text from the other table, or a partial one, is caught.
    void theCheckCatchesForeignText()
    {
        learn(QStringLiteral("en-US"));
        m_faults.clear();
        check("a", QStringLiteral("Export"));
        check("b", QStringLiteral("Total: 1,234"));
        check("c", QStringLiteral("&Settings (Ctrl+,)"));
        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.join('\n')));
        check("d", QStringLiteral("导出"));
        check("e", QStringLiteral("Exportieren"));
        check("f", QStringLiteral("Filter Country"));
        QCOMPARE(m_faults.size(), 3);
    }
};

QTEST_MAIN(tst_LanguageWalk)
#include "tst_LanguageWalk.moc"
