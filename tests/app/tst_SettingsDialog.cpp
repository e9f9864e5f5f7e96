/*
 * Fills the real settings dialog by the object names of its fields, clicks its buttons and
 * compares the outcome in the static Settings, settings.ini, the secret store and the messages
 * collected in m_asked. Most tests call openDialog(), set fields, click button_ok and then
 * compare. An accepted save closes the dialog and reaches both file and memory; a refused one
 * leaves the dialog open and both unchanged. Where the main window opens the dialog modally,
 * withModalDialog() looks at it from inside its event loop. Settings, language tables and the
 * email filter outlive a test, so init() or the test itself puts them back.
 */
#include "common/Lang.h"
#include "config/AppInfo.h"
#include "config/ConfigManager.h"
#include "config/DataPaths.h"
#include "config/ProxyConfig.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "config/SettingsLoader.h"
#include "Dialogs.h"
#include "export/ExcelExporter.h"
#include "LeadTableModel.h"
#include "MainWindow.h"
#include "SettingsDialog.h"
#include "storage/DatabaseKey.h"
#include "storage/pg/PgPassword.h"
#include "storage/pg/TeamStore.h"
#include "TestSupport.h"
#include "webmine/EmailFilter.h"
#include "WindowTestFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

namespace {

// Changes the values in memory only and leaves the file alone.
// savesEachRuleIntoTheFileAndSettings() depends on that: it resets the map time-out to 10 and
// expects 12 back from the file. Proxy and store settings are not covered here, so tests that
// change them call Settings::RestoreDefaults().
void resetSettings()
{
    Settings::setMapTimeoutSeconds(10);
    Settings::setSearchDelayMinSeconds(3);
    Settings::setSearchDelayMaxSeconds(5);
    Settings::setSecondLevelLinkCount(10);
    Settings::setHttpTimeoutSeconds(10);
    Settings::setWorkerCount(5);
    Settings::setSmartMode(true);
    Settings::setLanguage(QStringLiteral("en-US"));
    Settings::setExcludedEmailKeys(QStringLiteral("email@example.com;email@domain.com"));
    Settings::setVisibleColumns(Settings::allColumns());
    AppInfo::setSiteRoot(QString());
}

// Reads from the file, never from the values in memory. The fallback "<missing>" keeps a key that
// was not written apart from one stored with an empty value, a difference several tests check.
QString stored(const QString& key)
{
    return ConfigManager::ReadConfig(SettingsLoader::Section_FormSetting, key, QStringLiteral("<missing>"),
                                     5000, DataPaths::settingsFile());
}

// Gives the raw bytes, for checks on how a value is written and on text that must not appear
// anywhere in the file. A file that is missing or cannot be opened gives an empty array.
QByteArray iniText()
{
    QFile f(DataPaths::settingsFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it. A slot
// ending in _data supplies the rows for the slot of the same name, which then runs once per row.
// Helpers stay outside the slots section so that they are not taken for tests.
class tst_SettingsDialog : public QObject, protected WindowTestFixture
{
    Q_OBJECT

    // Runs the command, which opens the dialog modally; inspect(dialog) runs inside it, then it closes.
    // Answers whether a settings dialog opened.
    bool withModalDialog(const std::function<void()>& command,
                         const std::function<void(SettingsDialog&)>& inspect)
    {
        bool opened = false;
        // The timer has to be set before the command runs, because a modal dialog blocks command()
        // until it closes. The zero timer then fires inside the dialog's own event loop.
        QTimer::singleShot(0, this, [&] {
            // The cast gives null when no modal widget is open or when it is of another type, and
            // the answer then stays false.
            if (auto* d = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget())) {
                opened = true;
                inspect(*d);
                // Ends the dialog's event loop so that command() can return. A failed comparison
                // inside inspect leaves only that function, so this line is still reached and the
                // test does not hang.
                d->reject();
            }
        });
        command();
        // When the command opened nothing, the timer is still waiting. It refers to locals of this
        // function, so it must fire before they go out of scope.
        QApplication::processEvents();
        return opened;
    }

    // Shows the dialog without blocking, so the test can fill fields and click in plain sequence.
    // The caller owns it, and it can still be asked for its result after it has closed. Pass a
    // main window only when the test needs one behind the dialog.
    std::unique_ptr<SettingsDialog> openDialog(MainWindow* main = nullptr)
    {
        auto d = std::make_unique<SettingsDialog>(main);
        d->show();
        return d;
    }

private slots:
    void init()
    {
        // When this check fails Qt Test skips the test function, so no test runs on a half-made
        // environment.
        QVERIFY(setUpWindowTest());
        resetSettings();
        // The language tables are shared by the whole process, and some tests load Chinese or
        // unload the tables, so English is loaded again for each test.
        Lang::Load("en-US");
    }

    void cleanup() { tearDownWindowTest(); }

    void showsTheDefaultsOnAFreshDataFolder()
    {
        MainWindow& w = openWindow();
        const bool opened = withModalDialog(
            [&] { w.findChild<QAction*>(QStringLiteral("toolStripButton_Setting"))->trigger(); },
            [](SettingsDialog& d) {
                QCOMPARE(d.findChild<QTabWidget*>(QStringLiteral("tabs_setting"))->currentIndex(), 0);
                QCOMPARE(d.windowTitle(), QString("Settings"));
                QCOMPARE(d.size(), QSize(819, 466));
                QCOMPARE(d.findChild<QTabWidget*>(QStringLiteral("tabs_setting"))->tabText(0),
                         QString("Map"));
                QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("inputNumber_timeout_map"))->text(),
                         QString("10"));
                QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("inputNumber_delay1"))->text(), QString("3"));
                QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("inputNumber_delay2"))->text(), QString("5"));
                // The list runs from 1 to 10, so an entry's index is one less than the count it
                // stands for; index 7 means 8.
                QCOMPARE(d.findChild<QComboBox*>(QStringLiteral("select_worker_count"))->count(), 10);
                QCOMPARE(d.findChild<QComboBox*>(QStringLiteral("select_worker_count"))->currentText(),
                         QString("5"));
                QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("inputNumber_2linkpage_count"))->text(),
                         QString("10"));
                QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("inputNumber_timeout_web"))->text(),
                         QString("10"));
                QVERIFY(d.findChild<QRadioButton*>(QStringLiteral("radio_Smart_mode"))->isChecked());
                QVERIFY(!d.findChild<QRadioButton*>(QStringLiteral("radio_Speed_mode"))->isChecked());
                // Settings keep the keys in one string separated by semicolons, and the box shows
                // them one to a line.
                QCOMPARE(d.findChild<QPlainTextEdit*>(QStringLiteral("input_ban_email_list"))->toPlainText(),
                         QString("email@example.com\nemail@domain.com"));
                // The catalogue has 37 columns, as columnChooser() shows by moving all of them
                // out. With 19 not selected, 18 are chosen by default.
                QCOMPARE(d.ChosenColumns().join(';'), Settings::allColumns());
                // The place and search columns other than rating and reviews start hidden.
                QCOMPARE(d.findChild<QListWidget*>(QStringLiteral("transfer_list_notselected"))->count(), 19);
                QCOMPARE(d.findChild<QLabel*>(QStringLiteral("transfer_title_notselected"))->text(),
                         QString("Not selected"));
                QCOMPARE(d.findChild<QComboBox*>(QStringLiteral("select_lang_setitng"))->currentText(),
                         QString("English"));
                // The second entry is Chinese. Other tests rely on this position when they choose
                // the language with setCurrentIndex(1).
                QCOMPARE(
                    d.findChild<QComboBox*>(QStringLiteral("select_lang_setitng"))->itemData(1).toString(),
                    QString("zh-CN"));
                QCOMPARE(d.findChild<QPushButton*>(QStringLiteral("button_ok"))->text(), QString("Save"));
            });
        QVERIFY(opened);
        QVERIFY2(!QFile::exists(DataPaths::settingsFile()), "opening the dialog writes nothing");

        // Tools > Settings opens it too; during a run neither way does.
        QVERIFY(withModalDialog(
            [&] { w.findChild<QAction*>(QStringLiteral("toolStripMenuItem_Settings"))->trigger(); },
            [](SettingsDialog&) {}));
        // A run in progress has to close every way in, so the toolbar button, the menu entry and
        // the direct call are each checked.
        w.setRunState(MainWindow::UiState::WebMiningRunning);
        QVERIFY(!w.findChild<QAction*>(QStringLiteral("toolStripButton_Setting"))->isEnabled());
        QVERIFY(!w.findChild<QAction*>(QStringLiteral("toolStripMenuItem_Settings"))->isEnabled());
        // Called directly because triggering a disabled action does nothing and would prove
        // nothing. openSettings() must refuse by itself during a run.
        QVERIFY(!withModalDialog([&] { w.openSettings(); }, [](SettingsDialog&) {}));
        w.setRunState(MainWindow::UiState::WebMiningIdle);
    }

    void fallbackTextsWithoutLanguageTables()
    {
        // Without tables each text falls back to the Chinese wording built into the program, so a
        // missing language file still leaves a readable dialog.
        Lang::Unload();
        auto d = openDialog();
        QCOMPARE(d->windowTitle(), QString("设置"));
        QCOMPARE(d->findChild<QTabWidget*>(QStringLiteral("tabs_setting"))->tabText(1),
                 QString("官网采集设置"));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("label_web_def1"))->text(), QString("默认 ：5"));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("transfer_title_selected"))->text(), QString("已选择"));
        QCOMPARE(d->findChild<QPushButton*>(QStringLiteral("button_ok"))->text(), QString("保存"));
        Lang::Load("en-US");
    }

    void storedValuesAreShown()
    {
        // These values are set in memory and not written to the file, so the test also shows that
        // the dialog fills its fields from Settings.
        Settings::setSmartMode(false);
        Settings::setWorkerCount(12); // outside the list: the default is shown
        // Traced through: " Phone " is trimmed and matches, "Company" matches, the empty part is
        // skipped, and "phone" matches nothing because case counts. Two columns are left, and the
        // catalogue puts Company first.
        Settings::setVisibleColumns(QStringLiteral(" Phone ;Company;;phone"));
        Settings::setLanguage(QStringLiteral("zh-CN"));
        auto d = openDialog();
        QVERIFY(d->findChild<QRadioButton*>(QStringLiteral("radio_Speed_mode"))->isChecked());
        QCOMPARE(d->findChild<QComboBox*>(QStringLiteral("select_worker_count"))->currentText(),
                 QString("5"));
        // Exact names only, trimmed; chosen ones keep the catalogue order.
        QCOMPARE(d->ChosenColumns(), QStringList({"Company", "Phone"}));
        // 37 columns in all, less the two chosen.
        QCOMPARE(d->findChild<QListWidget*>(QStringLiteral("transfer_list_notselected"))->count(), 35);
        QCOMPARE(d->findChild<QComboBox*>(QStringLiteral("select_lang_setitng"))->currentText(),
                 QString("中文"));
    }

    void numberFieldsTakeTypedWholeNumbersOnly()
    {
        auto d = openDialog();
        QLineEdit* f = d->findChild<QLineEdit*>(QStringLiteral("inputNumber_timeout_map"));
        f->clear();
        // The letter is refused as it is typed and the digits around it are kept, which leaves 12.
        QTest::keyClicks(f, "1a2");
        QCOMPARE(f->text(), QString("12"));
        QTest::keyClick(f, Qt::Key_Up);
        QTest::keyClick(f, Qt::Key_Down);
        // One notch of a mouse wheel, sent straight to the field. Neither the wheel nor the arrow
        // keys may step the number, so scrolling over the page cannot change a setting unnoticed.
        QWheelEvent wheel(QPointF(5, 5), f->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f, &wheel);
        QCOMPARE(f->text(), QString("12"));
        // A further 9 would make 129, so the key press is dropped and the field keeps 12. This
        // guards typing only: setText() goes past a validator, which is how other tests put in
        // values that the save must refuse.
        QTest::keyClicks(f, "9");
        QCOMPARE(f->text(), QString("12")); // 129 is beyond the range
    }

    void savesEachRuleIntoTheFileAndSettings()
    {
        auto d = openDialog();
        d->findChild<QLineEdit*>(QStringLiteral("inputNumber_timeout_map"))->setText("12");
        d->findChild<QLineEdit*>(QStringLiteral("inputNumber_delay1"))->setText("2");
        d->findChild<QLineEdit*>(QStringLiteral("inputNumber_delay2"))->setText("6");
        d->findChild<QRadioButton*>(QStringLiteral("radio_Speed_mode"))->setChecked(true);
        // Index 7 is the eighth entry, so the stored count is 8.
        d->findChild<QComboBox*>(QStringLiteral("select_worker_count"))->setCurrentIndex(7);
        // Zero is an accepted page count, unlike in the two time-out fields, whose range starts at
        // 1.
        d->findChild<QLineEdit*>(QStringLiteral("inputNumber_2linkpage_count"))->setText("0");
        d->findChild<QLineEdit*>(QStringLiteral("inputNumber_timeout_web"))->setText("25");
        d->findChild<QPlainTextEdit*>(QStringLiteral("input_ban_email_list"))
            ->setPlainText("first@block.test\r\n\nsecond@block.test\n\n");
        d->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();

        QVERIFY(m_asked.isEmpty());
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QVERIFY(!d->isVisible());
        const QByteArray ini = iniText();
        QVERIFY2(ini.contains("[FormSetting]"), ini.constData());
        // Looks at the raw line as well, because reading the value back alone would not show a
        // change in how the file is laid out.
        QVERIFY2(ini.contains("gmaptimeout=12"), ini.constData());
        QCOMPARE(stored("gmaptimeout"), QString("12"));
        QCOMPARE(Settings::mapTimeoutSeconds(), 12);
        QCOMPARE(stored("delay_min_searchbtn"), QString("2"));
        QCOMPARE(stored("delay_max_searchbtn"), QString("6"));
        QCOMPARE(Settings::searchDelayMinSeconds(), 2);
        QCOMPARE(Settings::searchDelayMaxSeconds(), 6);
        QCOMPARE(stored("is_smart_mode"), QString("0"));
        QCOMPARE(Settings::smartMode(), false);
        QCOMPARE(stored("worker_count"), QString("8"));
        QCOMPARE(Settings::workerCount(), 8);
        QCOMPARE(stored("linke2count"), QString("0"));
        // The key is spelt "httptimeout" in another test and found there too, so the lookup in the
        // file does not depend on case.
        QCOMPARE(stored("HTTPtimeout"), QString("25"));
        QCOMPARE(Settings::httpTimeoutSeconds(), 25);
        // The empty line between the two keys leaves an empty part.
        QCOMPARE(stored("forbidden_email_keys"), QString("first@block.test;;second@block.test"));
        QCOMPARE(Settings::excludedEmailKeys(), QString("first@block.test;;second@block.test"));
        // Columns and language were not touched in this dialog, yet they are in the file: a save
        // writes every field and not just the changed ones.
        QCOMPARE(stored("visible_columns"), Settings::allColumns());
        QCOMPARE(stored("langselectvalue"), QString("en-US"));

        // Read back at the next start.
        resetSettings();
        // Memory holds the defaults again at this point, so the values compared below can only
        // have come from the file.
        SettingsLoader::Load(DataPaths::settingsFile());
        QCOMPARE(Settings::mapTimeoutSeconds(), 12);
        QCOMPARE(Settings::httpTimeoutSeconds(), 25);
        QCOMPARE(Settings::excludedEmailKeys(), QString("first@block.test;;second@block.test"));
    }

    // An emptied box stores an empty list, and the block list the miner checks changes at once.
    void emptyingTheKeyBoxStoresAnEmptyList()
    {
        // File and memory both start with two keys, so an empty result afterwards can only come
        // from the save.
        ConfigManager::WriteConfig("FormSetting", "forbidden_email_keys", "kept@a.test;kept@b.test",
                                   DataPaths::settingsFile());
        Settings::setExcludedEmailKeys("kept@a.test;kept@b.test");
        // The filter takes its keys from Settings, so this call has to follow the setter. The test
        // calls it only for preparation: after each click on Save the filter must already be up to
        // date.
        EmailFilter::Init();
        QVERIFY(EmailFilter::ContainsForbiddenKey("kept@a.test"));
        // An untouched empty box and one that holds only blank lines must both count as empty.
        // With "\n \n" no part may survive, neither a space nor a lone semicolon.
        for (const QString& text : {QString(), QString("\n \n")}) {
            auto d = openDialog();
            d->findChild<QPlainTextEdit*>(QStringLiteral("input_ban_email_list"))->setPlainText(text);
            d->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
            QCOMPARE(d->result(), int(QDialog::Accepted));
            // The key stays in the file with nothing after the equals sign. Were it left out, the
            // next start could not tell an emptied list from one that was never set.
            QVERIFY2(iniText().contains("forbidden_email_keys=\n"), iniText().constData());
            QCOMPARE(stored("forbidden_email_keys"), QString(""));
            QCOMPARE(Settings::excludedEmailKeys(), QString(""));
            QVERIFY(!EmailFilter::ContainsForbiddenKey("kept@a.test"));
            // The built-in keys are separate from the user's list and stay in force when that list
            // is empty.
            QCOMPARE(EmailFilter::ForbiddenKeys().size(), EmailFilter::BuiltInKeys().size());
            // Still empty at the next start, and shown empty.
            Settings::setExcludedEmailKeys("other@x.test");
            // Memory was given another key just before, so the load must really replace it with
            // the empty value from the file and not skip it as absent.
            SettingsLoader::Load(DataPaths::settingsFile());
            QCOMPARE(Settings::excludedEmailKeys(), QString(""));
            // The dialog lives until the end of this statement, long enough for its text to be
            // copied out.
            QCOMPARE(openDialog()
                         ->findChild<QPlainTextEdit*>(QStringLiteral("input_ban_email_list"))
                         ->toPlainText(),
                     QString(""));
            // Gives the second round a list that is not empty, so that it has something to clear
            // as well.
            Settings::setExcludedEmailKeys("kept@a.test");
        }

        auto d = openDialog();
        d->findChild<QPlainTextEdit*>(QStringLiteral("input_ban_email_list"))->setPlainText("new@block.test");
        d->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
        QVERIFY(EmailFilter::ContainsForbiddenKey("new@block.test"));
        QVERIFY(!EmailFilter::ContainsForbiddenKey("kept@a.test"));
        // The filter is static, so the default keys are put back and loaded again for the tests
        // that follow.
        Settings::setExcludedEmailKeys(QString(Settings::spec(SettingKey::ExcludedEmailKeys).defaultValue));
        EmailFilter::Init();
    }

    void columnChooser()
    {
        auto d = openDialog();
        // The first argument gives the direction, with false moving columns out of the chosen
        // list. The second decides whether all of them move or only the selected ones.
        d->MoveColumns(false, true);
        QCOMPARE(d->ChosenColumns(), QStringList());
        QCOMPARE(d->findChild<QListWidget*>(QStringLiteral("transfer_list_notselected"))->count(), 37);
        d->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
        QVERIFY(iniText().contains("visible_columns="));
        // An empty value and not "<missing>": choosing no columns is a choice of its own and must
        // not turn back into the default at the next start.
        QCOMPARE(stored("visible_columns"), QString(""));
        QCOMPARE(Settings::visibleColumns(), QString(""));

        // Chosen again one by one, out of order: stored in the catalogue's order.
        auto again = openDialog();
        QCOMPARE(again->ChosenColumns(), QStringList());
        // Shown by their headers in the chosen language, stored by their names.
        auto* notChosen = again->findChild<QListWidget*>(QStringLiteral("transfer_list_notselected"));
        // Email is moved before Company on purpose; the stored order must come from the catalogue
        // and not from the order of the clicks.
        for (const char* name : {"Email", "Company"}) {
            // MoveColumns(true, false) moves whatever is selected, so a selection left over would
            // move along with the wanted item.
            notChosen->clearSelection();
            // Looked up again in each round, since the move before it has changed the list. The
            // visible text depends on the language, while the user role holds the name that is
            // stored.
            const QList<QListWidgetItem*> items =
                notChosen->findItems(ExcelExporter::HeaderText(name), Qt::MatchExactly);
            QCOMPARE(items.size(), 1);
            QCOMPARE(items.first()->data(Qt::UserRole).toString(), QString(name));
            items.first()->setSelected(true);
            again->MoveColumns(true, false);
        }
        QCOMPARE(again->ChosenColumns(), QStringList({"Company", "Email"}));
        again->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
        QCOMPARE(stored("visible_columns"), QString("Company;Email"));
    }

    void aFieldThatIsNotANumberStopsTheSave()
    {
        auto d = openDialog();
        // Good values are set both before and after the bad field, on two tabs, so a save that
        // stored fields one by one up to the error would be noticed.
        d->findChild<QLineEdit*>(QStringLiteral("inputNumber_timeout_map"))->setText("20");
        d->findChild<QComboBox*>(QStringLiteral("select_worker_count"))->setCurrentIndex(0);
        // setText() is not held back by the field's validator, so letters get in here although
        // they cannot be typed.
        d->findChild<QLineEdit*>(QStringLiteral("inputNumber_2linkpage_count"))->setText("abc");
        d->findChild<QLineEdit*>(QStringLiteral("inputNumber_timeout_web"))->setText("30");
        d->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();

        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked.first().kind, DialogRequest::Kind::Message);
        QCOMPARE(m_asked.first().title, QString("Settings"));
        QCOMPARE(
            m_asked.first().text,
            QString("Website mining › Most pages analysed per website: enter a whole number from 0 to 50."));
        QVERIFY2(d->isVisible(), "the dialog stays open for correction");
        // The dialog opened on the first tab, so being on the second one shows that the save
        // brought the refused field into view.
        QCOMPARE(d->findChild<QTabWidget*>(QStringLiteral("tabs_setting"))->currentIndex(), 1);
        // One save for the whole dialog: the fields before the bad one are not stored either.
        for (const char* key : {"gmaptimeout", "worker_count", "linke2count", "httptimeout", "is_smart_mode"})
            QCOMPARE(stored(key), QString("<missing>"));
        // Memory must be as untouched as the file, or the program would run with values that are
        // gone after a restart.
        QCOMPARE(Settings::mapTimeoutSeconds(), 10);
        QCOMPARE(Settings::workerCount(), 5);
        QCOMPARE(Settings::httpTimeoutSeconds(), 10);

        // Only the bad field is corrected. The 30 typed for the page time-out is still in its
        // field and is stored by the second save.
        d->findChild<QLineEdit*>(QStringLiteral("inputNumber_2linkpage_count"))->setText("7");
        d->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(stored("linke2count"), QString("7"));
        QCOMPARE(stored("httptimeout"), QString("30"));
    }

    // Each refused value names its field in the chosen language; nothing at all is saved.
    void refusedValues_data()
    {
        // Column names and types must match the QFETCH lines of refusedValues(), as Qt Test finds
        // the data by name.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // Zero is the nearest value below the range of this field. The page count has a range from
        // 0, so the lower limit belongs to each field.
        QTest::newRow("map time-out 0") << "en-US"
                                        << "inputNumber_timeout_map"
                                        << "0"
                                        << "Map › Time-out (seconds): enter a whole number from 1 to 50.";
        QTest::newRow("page time-out 0") << "en-US"
                                         << "inputNumber_timeout_web"
                                         << "0"
                                         << "Website mining › Page time-out (seconds): enter a whole number "
                                            "from 1 to 50.";
        QTest::newRow("above the top while typed") << "en-US"
                                                   << "inputNumber_2linkpage_count"
                                                   << "99"
                                                   << "Website mining › Most pages analysed per website: "
                                                      "enter a whole number from 0 to 50.";
        // An empty field is not read as 0, although 0 would be allowed here.
        QTest::newRow("empty field") << "en-US"
                                     << "inputNumber_delay2"
                                     << ""
                                     << "Map › Random delay (seconds): enter a whole number from 0 to 50.";
        // Both numbers are within 0 to 50 on their own, so only comparing the pair can refuse
        // them. The row sets just the first number to 9; the second keeps its default of 5, and
        // both appear in the message.
        QTest::newRow("minimum above maximum")
            << "en-US"
            << "inputNumber_delay1"
            << "9"
            << "Map › Random delay (seconds): the first number (9) must not be larger than the second (5).";
        QTest::newRow("chinese") << "zh-CN"
                                 << "inputNumber_2linkpage_count"
                                 << "99"
                                 << QString::fromUtf8(
                                        "官网采集设置 › 每个网站最多分析页面：请输入 0 到 50 之间的整数。");
    }
    void refusedValues()
    {
        QFETCH(QString, language);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        // The language is loaded before the dialog is made, so that the field names in it and the
        // message about them are in the same language.
        Lang::Load(language);
        auto d = openDialog();
        d->findChild<QLineEdit*>(field)->setText(value);
        d->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked.first().title, Lang::T("FormSetting.form_text"));
        QCOMPARE(m_asked.first().text, message);
        QCOMPARE(m_asked.first().icon, DialogRequest::Icon::Warning);
        QVERIFY(d->isVisible());
        // No other value was changed in this dialog, so the absent file shows that the check comes
        // before any writing.
        QVERIFY(!QFile::exists(DataPaths::settingsFile()));
        QCOMPARE(Settings::searchDelayMinSeconds(), 3);
    }

    // The proxy tab: everything but the password goes to settings.ini; the password goes to the
    // keyring or, here, sealed into secrets.ini. It is never shown again; an empty field keeps it.
    void proxyTabSavesWithoutThePassword()
    {
        QVERIFY(DatabaseKey::EnsureLoaded());
        // With the keyring off, the test leaves the keyring of the person running it alone and
        // goes through the sealed file. The guard turns it on again even when a comparison fails
        // and returns early.
        SecretStore::SetKeyringAllowed(false);
        const auto keyring = qScopeGuard([] { SecretStore::SetKeyringAllowed(true); });
        const QString password = QStringLiteral("hunter2-secret");
        auto d = openDialog();
        auto* kind = d->findChild<QComboBox*>(QStringLiteral("select_proxy_type"));
        QCOMPARE(kind->currentData().toString(), QString("none"));
        QCOMPARE(d->findChild<QComboBox*>(QStringLiteral("select_consent_answer"))->currentData().toString(),
                 QString("reject"));
        // The entry is found by its stored value, so the test depends neither on the order of the
        // list nor on the language of its texts.
        kind->setCurrentIndex(kind->findData(QStringLiteral("socks5")));
        d->findChild<QLineEdit*>(QStringLiteral("input_proxy_host"))->setText(" 10.0.0.2 ");
        d->findChild<QLineEdit*>(QStringLiteral("inputNumber_proxy_port"))->setText("1080");
        d->findChild<QLineEdit*>(QStringLiteral("input_proxy_user"))->setText("bob");
        d->findChild<QLineEdit*>(QStringLiteral("input_proxy_password"))->setText(password);
        d->findChild<QPlainTextEdit*>(QStringLiteral("input_proxy_list"))
            ->setPlainText("http://b.lan:3128\n\n c.lan:9050\n");
        // Only the map is switched off. Mining is not touched and must be stored as 1, so the two
        // uses of the proxy are independent.
        d->findChild<QCheckBox*>(QStringLiteral("checkBox_proxy_map"))->setChecked(false);
        auto* consent = d->findChild<QComboBox*>(QStringLiteral("select_consent_answer"));
        consent->setCurrentIndex(consent->findData(QStringLiteral("accept")));
        d->findChild<QLineEdit*>(QStringLiteral("inputNumber_block_delay"))->setText("90");
        d->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
        // The condition in the message part is needed because first() may not be called on an
        // empty list.
        QVERIFY2(m_asked.isEmpty(), m_asked.isEmpty() ? "" : qPrintable(m_asked.first().text));
        QCOMPARE(d->result(), int(QDialog::Accepted));

        QCOMPARE(stored("proxy_type"), QString("socks5"));
        QCOMPARE(stored("proxy_host"), QString("10.0.0.2"));
        QCOMPARE(stored("proxy_port"), QString("1080"));
        QCOMPARE(stored("proxy_user"), QString("bob"));
        QCOMPARE(stored("proxy_for_map"), QString("0"));
        QCOMPARE(stored("proxy_for_mining"), QString("1"));
        QCOMPARE(stored("proxy_list"), QString("http://b.lan:3128;c.lan:9050"));
        QCOMPARE(stored("consent_answer"), QString("accept"));
        QCOMPARE(stored("block_extra_delay"), QString("90"));
        // Both files are searched as raw bytes, so the password would be found under any key.
        // Loading it through SecretStore is then the way to get it back.
        QVERIFY(!iniText().contains(password.toUtf8()));
        QVERIFY(!TestSupport::readFile(SecretStore::SealedFilePath()).contains(password.toUtf8()));
        QCOMPARE(SecretStore::Load(ProxyConfig::PasswordSecretName()).secret, password);
        QString error;
        const ProxyConfig config = ProxyConfig::FromSettings(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The main proxy from the host and port fields and the two from the list.
        QCOMPARE(config.proxies.size(), 3);
        QCOMPARE(config.password, password);

        auto again = openDialog();
        QLineEdit* field = again->findChild<QLineEdit*>(QStringLiteral("input_proxy_password"));
        QVERIFY(field->text().isEmpty());
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // The field is empty because the password is not shown, so an empty field has to mean
        // "unchanged". A save that took it as a new value would wipe the stored password each time
        // the dialog is used.
        again->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
        QCOMPARE(SecretStore::Load(ProxyConfig::PasswordSecretName()).secret, password);
        // No user name, no password kept.
        auto third = openDialog();
        // This is how a user gets rid of a stored password, since emptying the password field
        // alone keeps it.
        third->findChild<QLineEdit*>(QStringLiteral("input_proxy_user"))->clear();
        third->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
        QVERIFY(SecretStore::Load(ProxyConfig::PasswordSecretName()).secret.isEmpty());
        // resetSettings() does not cover the proxy values, so without this the next test would
        // start with a proxy configured.
        Settings::RestoreDefaults();
    }

    void proxyTabRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("message");
        // The list is written to settings.ini as plain text, so an address with a user name and
        // password in it is refused as a whole instead of being stored without them.
        QTest::newRow("password in the list") << "http"
                                              << ""
                                              << "http://bob:pw@b.lan:3128"
                                              << "A proxy in the list holds a user name or password. Enter "
                                                 "them in the user and password fields "
                                                 "instead, so the password is kept safely.";
        // The main host is filled in, so only the entry in the list can be the reason. The message
        // quotes that entry, which helps in a long list.
        QTest::newRow("no port") << "http"
                                 << "10.0.0.2"
                                 << "b.lan"
                                 << "The proxy \"b.lan\" is not a host and port, such as 10.0.0.2:3128.";
        // Choosing a proxy type while host and list are both empty is refused, and not taken as
        // "no proxy".
        QTest::newRow("no host") << "socks5"
                                 << ""
                                 << ""
                                 << "A proxy is chosen but no proxy host is entered.";
    }
    void proxyTabRefusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, host);
        QFETCH(QString, list);
        QFETCH(QString, message);
        auto d = openDialog();
        auto* box = d->findChild<QComboBox*>(QStringLiteral("select_proxy_type"));
        // The type comes first in each row because a proxy has to be chosen: the default "none"
        // with an empty host is accepted in other tests.
        box->setCurrentIndex(box->findData(kind));
        d->findChild<QLineEdit*>(QStringLiteral("input_proxy_host"))->setText(host);
        d->findChild<QPlainTextEdit*>(QStringLiteral("input_proxy_list"))->setPlainText(list);
        d->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked.first().text, message);
        QVERIFY(d->isVisible());
        QVERIFY(!QFile::exists(DataPaths::settingsFile()));
    }

    // The team store tab: kind, connection and TLS mode go to settings.ini, the password to the
    // keyring or secrets.ini, from where the connections of the settings (and only they) take it.
    void storeTabSavesWithoutThePassword()
    {
        QVERIFY(DatabaseKey::EnsureLoaded());
        SecretStore::SetKeyringAllowed(false);
        // A guard and not closing lines, because a failed comparison returns at once and would
        // leave a shared store configured for the tests that follow.
        const auto restore = qScopeGuard([] {
            SecretStore::SetKeyringAllowed(true);
            Settings::RestoreDefaults();
        });
        const QString password = QStringLiteral("pg-hunter2-secret");
        auto d = openDialog();
        auto* kind = d->findChild<QComboBox*>(QStringLiteral("select_store_kind"));
        auto* tls = d->findChild<QComboBox*>(QStringLiteral("select_store_tls"));
        QCOMPARE(kind->currentData().toString(), QString("local"));
        QCOMPARE(tls->currentData().toString(), QString("prefer"));
        QCOMPARE(tls->count(), 3);
        kind->setCurrentIndex(kind->findData(QStringLiteral("postgresql")));
        tls->setCurrentIndex(tls->findData(QStringLiteral("verify-full")));
        // The outer spaces are trimmed before storing, while those between the parts of the
        // connection string are kept.
        d->findChild<QLineEdit*>(QStringLiteral("input_store_connection"))
            ->setText(" host=db.lan dbname=leads user=sales ");
        d->findChild<QLineEdit*>(QStringLiteral("input_store_password"))->setText(password);
        d->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
        QVERIFY2(m_asked.isEmpty(), m_asked.isEmpty() ? "" : qPrintable(m_asked.first().text));
        QCOMPARE(d->result(), int(QDialog::Accepted));

        QCOMPARE(stored("store_kind"), QString("postgresql"));
        QCOMPARE(stored("store_connection"), QString("host=db.lan dbname=leads user=sales"));
        QCOMPARE(stored("store_tls"), QString("verify-full"));
        // Choosing PostgreSQL takes effect in memory with the save, without loading the file
        // again.
        QVERIFY(Settings::sharedStore());
        QVERIFY(!iniText().contains(password.toUtf8()));
        QVERIFY(!TestSupport::readFile(SecretStore::SealedFilePath()).contains(password.toUtf8()));
        QCOMPARE(SecretStore::Load(PgPassword::SecretName()).secret, password);
        // The password is found by comparing targets, so it is given out for the connection in the
        // settings. The other target below gets an empty one, which keeps the password from being
        // sent to a server it was not entered for.
        QCOMPARE(PgPassword::forTarget(TeamStore::TargetFromSettings()), password);
        PgTarget other;
        other.conninfo = QStringLiteral("host=elsewhere.lan");
        QVERIFY(PgPassword::forTarget(other).isEmpty()); // a server the password was not given for

        // Shown again without the password; an empty field keeps it.
        auto again = openDialog();
        auto* field = again->findChild<QLineEdit*>(QStringLiteral("input_store_password"));
        QVERIFY(field->text().isEmpty());
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // The connection string is shown again in full, which is possible because a string holding
        // a password is never accepted for storing.
        QCOMPARE(again->findChild<QLineEdit*>(QStringLiteral("input_store_connection"))->text(),
                 QString("host=db.lan dbname=leads user=sales"));
        // As on the proxy tab, saving with an empty password field must leave the stored password
        // as it is.
        again->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
        QCOMPARE(SecretStore::Load(PgPassword::SecretName()).secret, password);
    }

    void storeTabRefusals_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("message");
        const QString inSettings =
            "the shared store's connection in settings.ini holds a password; keep it in "
            "libpq's password file (~/.pgpass) instead";
        const QString empty = "The PostgreSQL store is chosen but no connection string is entered.";
        // The rows go through both buttons, as saving and testing must refuse the same strings
        // with the same words.
        QTest::newRow("password key, save") << "button_ok"
                                            << "postgresql"
                                            << "host=db.lan password=pw dbname=leads" << inSettings;
        // The local store is chosen here and the string is refused all the same: it would be
        // written to settings.ini whichever kind is selected. The password is part of an address
        // this time, not a key of its own.
        QTest::newRow("password in the URI, save") << "button_ok"
                                                   << "local"
                                                   << "postgresql://sales:pw@db.lan/leads" << inSettings;
        QTest::newRow("password key, test") << "button_store_test"
                                            << "postgresql"
                                            << "host=db.lan password=pw" << inSettings;
        // Two spaces count as no connection, since the text is trimmed before it is looked at.
        QTest::newRow("no connection, save") << "button_ok"
                                             << "postgresql"
                                             << "  " << empty;
        // A test needs a connection string even while the local store is chosen. Saving with that
        // choice and an empty string is fine, as the other tests do.
        QTest::newRow("no connection, test") << "button_store_test"
                                             << "local"
                                             << "" << empty;
    }
    void storeTabRefusals()
    {
        QFETCH(QString, button);
        QFETCH(QString, kind);
        QFETCH(QString, connection);
        QFETCH(QString, message);
        auto d = openDialog();
        auto* box = d->findChild<QComboBox*>(QStringLiteral("select_store_kind"));
        box->setCurrentIndex(box->findData(kind));
        d->findChild<QLineEdit*>(QStringLiteral("input_store_connection"))->setText(connection);
        d->findChild<QPushButton*>(button)->click();
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked.first().text, message);
        QVERIFY(d->isVisible());
        QVERIFY(!QFile::exists(DataPaths::settingsFile()));
        // The button is off while a connection is being tried. A refusal must come before that, or
        // must turn it on again, so that the user can correct the text and try once more.
        QVERIFY(d->findChild<QPushButton*>(QStringLiteral("button_store_test"))->isEnabled());
    }

    // Nothing listens on the port: the test says so in the window's language, and the button
    // comes back for another try.
    void testConnectionReportsAClosedPort_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("failed");
        QTest::newRow("English") << "en-US"
                                 << "The connection failed: ";
        QTest::newRow("Chinese") << "zh-CN"
                                 << "连接失败：";
    }
    void testConnectionReportsAClosedPort()
    {
        QFETCH(QString, language);
        QFETCH(QString, failed);
        Lang::Load(language.toUtf8().constData());
        quint16 port = 0;
        {
            // Listening without a port number lets the system pick a free one. The inner scope
            // then closes the server, so the port is known but nobody answers on it.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        auto d = openDialog();
        auto* button = d->findChild<QPushButton*>(QStringLiteral("button_store_test"));
        auto* result = d->findChild<QLabel*>(QStringLiteral("label_store_test_result"));
        QVERIFY(result->text().isEmpty());
        d->findChild<QLineEdit*>(QStringLiteral("input_store_connection"))
            ->setText(QStringLiteral("host=127.0.0.1 port=%1 dbname=leads user=sales").arg(port));
        // Typed but not saved. The test has to work with what is in the fields, and the password
        // must not turn up in the text of the result.
        d->findChild<QLineEdit*>(QStringLiteral("input_store_password"))->setText("typed-secret");
        button->click();
        QVERIFY(!button->isEnabled()); // the window goes on while the pool connects
        // The button coming back is the sign that the attempt is over, and the result text must be
        // in place by then. The wait is generous because the attempt runs in the background.
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 15000);
        QVERIFY2(result->text().startsWith(failed), qPrintable(result->text()));
        // The port in the text shows that the reason given by the failed connection is passed on,
        // and not just a general sentence.
        QVERIFY2(result->text().contains(QString::number(port)), qPrintable(result->text()));
        QVERIFY(!result->text().contains("typed-secret"));
        // The outcome goes into the label beside the button, so no message has to be closed before
        // the next try.
        QVERIFY(m_asked.isEmpty());
        QVERIFY(!QFile::exists(DataPaths::settingsFile())); // a test saves nothing
    }

    void aSaveThatFailsIsReportedAndChangesNothing()
    {
        // A folder where the file should be: it can be neither read nor replaced.
        QVERIFY(QDir().mkpath(DataPaths::settingsFile()));
        auto d = openDialog();
        d->findChild<QLineEdit*>(QStringLiteral("inputNumber_timeout_web"))->setText("30");
        // Two fields on different settings are changed, so that the checks below would notice a
        // save that updated memory before the file was written.
        d->findChild<QComboBox*>(QStringLiteral("select_worker_count"))->setCurrentIndex(0);
        d->findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked.first().title, QString("Settings"));
        QCOMPARE(m_asked.first().text,
                 QString("The settings could not be saved to %1.").arg(DataPaths::settingsFile()));
        QVERIFY(d->isVisible());
        // Settings change only after the file has been written. Otherwise the program would run
        // with values that the user has just been told were not saved.
        QCOMPARE(Settings::httpTimeoutSeconds(), 10);
        QCOMPARE(Settings::workerCount(), 5);
        QVERIFY(QFileInfo(DataPaths::settingsFile()).isDir());
    }

    void cancelClosesWithoutSaving()
    {
        auto d = openDialog();
        QCOMPARE(d->findChild<QPushButton*>(QStringLiteral("button_cancel"))->text(), QString("Cancel"));
        d->findChild<QLineEdit*>(QStringLiteral("inputNumber_timeout_map"))->setText("33");
        // The language is changed too, because choosing it in the box must have no effect of its
        // own: the switch belongs to the save.
        d->findChild<QComboBox*>(QStringLiteral("select_lang_setitng"))->setCurrentIndex(1);
        d->findChild<QPushButton*>(QStringLiteral("button_cancel"))->click();
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QVERIFY(!d->isVisible());
        QVERIFY(m_asked.isEmpty());
        QVERIFY(!QFile::exists(DataPaths::settingsFile()));
        QCOMPARE(Settings::mapTimeoutSeconds(), 10);
        QCOMPARE(Settings::language(), QString("en-US"));
    }

    // A value no choice holds shows the default choice, never an empty box.
    void noEmptyChoice()
    {
        // Neither value is in its list: the counts end at 10 and there is no French entry. An
        // empty box would give the save nothing to store.
        Settings::setWorkerCount(42);
        Settings::setLanguage("fr-FR");
        auto d = openDialog();
        QCOMPARE(d->findChild<QComboBox*>(QStringLiteral("select_worker_count"))->currentText(),
                 QString("5"));
        QCOMPARE(d->findChild<QComboBox*>(QStringLiteral("select_lang_setitng"))->currentData().toString(),
                 QString("en-US"));
    }

    void choosingChineseSwitchesTheMainWindowAtOnce()
    {
        MainWindow& w = openWindow();
        const QString englishSearch = w.findChild<QAction*>(QStringLiteral("toolStripButton_Search"))->text();
        // The first column holds the check boxes, so the one after it is the first with a
        // translated header.
        const QString englishHeader = w.findChild<QTableView*>(QStringLiteral("table_shangjiainfo"))
                                          ->model()
                                          ->headerData(LeadTableModel::CheckColumn + 1, Qt::Horizontal)
                                          .toString();
        {
            // The dialog gets the main window, and the scope destroys it before the window is
            // checked, so the new texts must already have been applied by the save.
            SettingsDialog d(&w);
            d.show();
            d.findChild<QComboBox*>(QStringLiteral("select_lang_setitng"))->setCurrentIndex(1);
            d.findChild<QPushButton*>(QStringLiteral("button_ok"))->click();
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        QVERIFY(w.isVisible());
        QCOMPARE(stored("langselectvalue"), QString("zh-CN"));
        QCOMPARE(Settings::language(), QString("zh-CN"));
        // The same window is asked again, without being closed or opened anew. Toolbar, menu and
        // table header are checked one by one, as each gets its text in a different way.
        QCOMPARE(w.findChild<QAction*>(QStringLiteral("toolStripButton_Search"))->text(),
                 QString("开始搜索"));
        QVERIFY(w.findChild<QAction*>(QStringLiteral("toolStripButton_Search"))->text() != englishSearch);
        QCOMPARE(w.findChild<QMenu*>(QStringLiteral("toolStripMenuItem_File"))->title(), QString("文件(&F)"));
        const QString header = w.findChild<QTableView*>(QStringLiteral("table_shangjiainfo"))
                                   ->model()
                                   ->headerData(LeadTableModel::CheckColumn + 1, Qt::Horizontal)
                                   .toString();
        QCOMPARE(header, QString("公司名称"));
        QVERIFY(header != englishHeader);

        // A dialog opened afterwards speaks the new language.
        SettingsDialog next(&w);
        next.show();
        QCOMPARE(next.windowTitle(), Lang::T("FormSetting.form_text"));
        QCOMPARE(next.findChild<QTabWidget*>(QStringLiteral("tabs_setting"))->tabText(0),
                 Lang::T("FormSetting.tabPage_map"));
        // The comparisons with Lang::T() would also hold if everything had stayed English, so this
        // one makes sure that the language really changed.
        QVERIFY(next.windowTitle() != QString("Settings"));
    }
};

// The dialogs are widgets and need a full QApplication, which this macro makes. The moc file is
// included because the class is declared in a source file and not in a header.
QTEST_MAIN(tst_SettingsDialog)
#include "tst_SettingsDialog.moc"
