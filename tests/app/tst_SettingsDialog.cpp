#include "Dialogs.h"
#include "MainWindow.h"
#include "SettingsDialog.h"
#include "LeadTableModel.h"
#include "WindowTestFixture.h"
#include "common/Lang.h"
#include "config/MyGlobal.h"
#include "config/SettingsLoader.h"

#include <QAction>
#include <QApplication>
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
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

namespace {

void resetSettings()
{
    MyGlobal::gmaptimeout = 10;
    MyGlobal::delay_min_searchbtn = 3;
    MyGlobal::delay_max_searchbtn = 5;
    MyGlobal::linke2count = 10;
    MyGlobal::httptimeout = 10;
    MyGlobal::worker_count = 5;
    MyGlobal::is_smart_mode = 1;
    MyGlobal::langselectvalue = QStringLiteral("en-US");
    MyGlobal::forbidden_email_keys = QStringLiteral("email@example.com;email@domain.com");
    MyGlobal::visible_columns = MyGlobal::all_columns;
    MyGlobal::base_u.clear();
}

QString stored(const QString& key)
{
    return MyGlobal::cf_mer.ReadConfig(SettingsLoader::Section_FormSetting, key, QStringLiteral("<missing>"), 5000,
                                       MyGlobal::SettingsPath);
}

QByteArray iniText()
{
    QFile f(MyGlobal::SettingsPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_SettingsDialog : public QObject, protected WindowTestFixture
{
    Q_OBJECT

    // Runs the command, which opens the dialog modally; inspect(dialog) runs inside it, then it closes.
    // Answers whether a settings dialog opened.
    bool withModalDialog(const std::function<void()>& command, const std::function<void(SettingsDialog&)>& inspect)
    {
        bool opened = false;
        QTimer::singleShot(0, this, [&] {
            if (auto* d = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget())) {
                opened = true;
                inspect(*d);
                d->reject();
            }
        });
        command();
        QApplication::processEvents();
        return opened;
    }

    std::unique_ptr<SettingsDialog> openDialog(MainWindow* main = nullptr)
    {
        auto d = std::make_unique<SettingsDialog>(main);
        d->show();
        return d;
    }

private slots:
    void init()
    {
        QVERIFY(setUpWindowTest());
        resetSettings();
        Lang::Load("en-US");
    }

    void cleanup() { tearDownWindowTest(); }

    void showsTheDefaultsOnAFreshDataFolder()
    {
        MainWindow& w = openWindow();
        const bool opened = withModalDialog([&] { action(w, "toolStripButton_Setting")->trigger(); }, [](SettingsDialog& d) {
            QCOMPARE(d.tabs_setting->currentIndex(), 0);
            QCOMPARE(d.windowTitle(), QString("Settings"));
            QCOMPARE(d.size(), QSize(819, 466));
            QCOMPARE(d.tabs_setting->tabText(0), QString("Map"));
            QCOMPARE(d.inputNumber_timeout_map->text(), QString("10"));
            QCOMPARE(d.inputNumber_delay1->text(), QString("3"));
            QCOMPARE(d.inputNumber_delay2->text(), QString("5"));
            QCOMPARE(d.select_worker_count->count(), 10);
            QCOMPARE(d.select_worker_count->currentText(), QString("5"));
            QCOMPARE(d.inputNumber_2linkpage_count->text(), QString("10"));
            QCOMPARE(d.inputNumber_timeout_web->text(), QString("10"));
            QVERIFY(d.radio_Smart_mode->isChecked());
            QVERIFY(!d.radio_Speed_mode->isChecked());
            QCOMPARE(d.input_ban_email_list->toPlainText(), QString("email@example.com\nemail@domain.com"));
            QCOMPARE(d.ChosenColumns().join(';'), MyGlobal::all_columns);
            QCOMPARE(d.transfer_list_notselected->count(), 0);
            QCOMPARE(d.transfer_title_notselected->text(), QString("Not selected"));
            QCOMPARE(d.select_lang_setitng->currentText(), QString("English"));
            QCOMPARE(d.select_lang_setitng->itemData(1).toString(), QString("zh-CN"));
            QCOMPARE(d.button_ok->text(), QString("Save"));
        });
        QVERIFY(opened);
        QVERIFY2(!QFile::exists(MyGlobal::SettingsPath), "opening the dialog writes nothing");

        // Tools > Settings opens it too; during a run neither way does.
        QVERIFY(withModalDialog([&] { action(w, "toolStripMenuItem_Settings")->trigger(); }, [](SettingsDialog&) {}));
        w.setRunState(MainWindow::UiState::WebMiningRunning);
        QVERIFY(!action(w, "toolStripButton_Setting")->isEnabled());
        QVERIFY(!action(w, "toolStripMenuItem_Settings")->isEnabled());
        QVERIFY(!withModalDialog([&] { w.openSettings(); }, [](SettingsDialog&) {}));
        w.setRunState(MainWindow::UiState::WebMiningIdle);
    }

    void fallbackTextsWithoutLanguageTables()
    {
        Lang::Unload();
        auto d = openDialog();
        QCOMPARE(d->windowTitle(), QString("设置"));
        QCOMPARE(d->tabs_setting->tabText(1), QString("官网采集设置"));
        QCOMPARE(d->label_web_def1->text(), QString("默认 ：5"));
        QCOMPARE(d->transfer_title_selected->text(), QString("已选择"));
        QCOMPARE(d->button_ok->text(), QString("保存"));
        Lang::Load("en-US");
    }

    void storedValuesAreShown()
    {
        MyGlobal::is_smart_mode = 0;
        MyGlobal::worker_count = 12; // outside the list: nothing selected
        MyGlobal::visible_columns = QStringLiteral(" Phone ;Company;;phone");
        MyGlobal::langselectvalue = QStringLiteral("zh-CN");
        auto d = openDialog();
        QVERIFY(d->radio_Speed_mode->isChecked());
        QCOMPARE(d->select_worker_count->currentIndex(), -1);
        // Exact names only, trimmed; chosen ones keep the catalogue order.
        QCOMPARE(d->ChosenColumns(), QStringList({"Company", "Phone"}));
        QCOMPARE(d->transfer_list_notselected->count(), 14);
        QCOMPARE(d->select_lang_setitng->currentText(), QString("中文"));
    }

    void numberFieldsTakeTypedWholeNumbersOnly()
    {
        auto d = openDialog();
        QLineEdit* f = d->inputNumber_timeout_map;
        f->clear();
        QTest::keyClicks(f, "1a2");
        QCOMPARE(f->text(), QString("12"));
        QTest::keyClick(f, Qt::Key_Up);
        QTest::keyClick(f, Qt::Key_Down);
        QWheelEvent wheel(QPointF(5, 5), f->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f, &wheel);
        QCOMPARE(f->text(), QString("12"));
        QTest::keyClicks(f, "9");
        QCOMPARE(f->text(), QString("12")); // 129 is beyond the range
    }

    void savesEachRuleIntoSettingsAndMyGlobal()
    {
        auto d = openDialog();
        d->inputNumber_timeout_map->setText("12");
        d->inputNumber_delay1->setText("6");
        d->inputNumber_delay2->setText("2"); // bounds are not compared
        d->radio_Speed_mode->setChecked(true);
        d->select_worker_count->setCurrentIndex(7);
        d->inputNumber_2linkpage_count->setText("0");
        d->inputNumber_timeout_web->setText("25");
        d->input_ban_email_list->setPlainText("first@block.test\r\n\nsecond@block.test\n\n");
        d->button_ok->click();

        QVERIFY(m_asked.isEmpty());
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QVERIFY(!d->isVisible());
        const QByteArray ini = iniText();
        QVERIFY2(ini.contains("[FormSetting]"), ini.constData());
        QVERIFY2(ini.contains("gmaptimeout=12"), ini.constData());
        QCOMPARE(stored("gmaptimeout"), QString("12"));
        QCOMPARE(MyGlobal::gmaptimeout, 12);
        QCOMPARE(stored("delay_min_searchbtn"), QString("6"));
        QCOMPARE(stored("delay_max_searchbtn"), QString("2"));
        QCOMPARE(MyGlobal::delay_min_searchbtn, 6);
        QCOMPARE(MyGlobal::delay_max_searchbtn, 2);
        QCOMPARE(stored("is_smart_mode"), QString("0"));
        QCOMPARE(MyGlobal::is_smart_mode, 0);
        QCOMPARE(stored("worker_count"), QString("8"));
        QCOMPARE(MyGlobal::worker_count, 8);
        QCOMPARE(stored("linke2count"), QString("0"));
        QCOMPARE(stored("HTTPtimeout"), QString("25"));
        QCOMPARE(MyGlobal::httptimeout, 25);
        // The empty line between the two keys leaves an empty part.
        QCOMPARE(stored("forbidden_email_keys"), QString("first@block.test;;second@block.test"));
        QCOMPARE(MyGlobal::forbidden_email_keys, QString("first@block.test;;second@block.test"));
        QCOMPARE(stored("visible_columns"), MyGlobal::all_columns);
        QCOMPARE(stored("langselectvalue"), QString("en-US"));

        // Read back at the next start.
        resetSettings();
        SettingsLoader::GetGlobalValue(MyGlobal::SettingsPath);
        QCOMPARE(MyGlobal::gmaptimeout, 12);
        QCOMPARE(MyGlobal::httptimeout, 25);
        QCOMPARE(MyGlobal::forbidden_email_keys, QString("first@block.test;;second@block.test"));
    }

    void clearingTheKeyBoxKeepsTheStoredList()
    {
        MyGlobal::cf_mer.WriteConfig("FormSetting", "forbidden_email_keys", "kept@a.test;kept@b.test",
                                     MyGlobal::SettingsPath);
        MyGlobal::forbidden_email_keys = "kept@a.test;kept@b.test";
        for (const QString& text : {QString(), QString("\n \n")}) {
            auto d = openDialog();
            QCOMPARE(d->input_ban_email_list->toPlainText(), QString("kept@a.test\nkept@b.test"));
            d->input_ban_email_list->setPlainText(text);
            d->button_ok->click();
            QCOMPARE(d->result(), int(QDialog::Accepted));
            QCOMPARE(stored("forbidden_email_keys"), QString("kept@a.test;kept@b.test"));
            QCOMPARE(MyGlobal::forbidden_email_keys, QString("kept@a.test;kept@b.test"));
        }
    }

    void columnChooser()
    {
        auto d = openDialog();
        d->MoveColumns(false, true);
        QCOMPARE(d->ChosenColumns(), QStringList());
        QCOMPARE(d->transfer_list_notselected->count(), 16);
        d->button_ok->click();
        QVERIFY(iniText().contains("visible_columns="));
        QCOMPARE(stored("visible_columns"), QString(""));
        QCOMPARE(MyGlobal::visible_columns, QString(""));

        // Chosen again one by one, out of order: stored in the catalogue's order.
        auto again = openDialog();
        QCOMPARE(again->ChosenColumns(), QStringList());
        for (const char* name : {"Email", "Company"}) {
            again->transfer_list_notselected->clearSelection();
            again->transfer_list_notselected->findItems(name, Qt::MatchExactly).first()->setSelected(true);
            again->MoveColumns(true, false);
        }
        QCOMPARE(again->ChosenColumns(), QStringList({"Company", "Email"}));
        again->button_ok->click();
        QCOMPARE(stored("visible_columns"), QString("Company;Email"));
    }

    void aFieldThatIsNotANumberStopsTheSave()
    {
        auto d = openDialog();
        d->inputNumber_timeout_map->setText("20");
        d->select_worker_count->setCurrentIndex(0);
        d->inputNumber_2linkpage_count->setText("abc");
        d->inputNumber_timeout_web->setText("30");
        d->button_ok->click();

        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked.first().kind, DialogRequest::Kind::Plain);
        QVERIFY2(m_asked.first().text.startsWith("发生异常："), qPrintable(m_asked.first().text));
        QVERIFY(m_asked.first().text.contains("abc"));
        QVERIFY2(d->isVisible(), "the dialog stays open for correction");
        // One save for the whole dialog: the fields before the bad one are not stored either.
        for (const char* key : {"gmaptimeout", "worker_count", "linke2count", "httptimeout", "is_smart_mode"})
            QCOMPARE(stored(key), QString("<missing>"));
        QCOMPARE(MyGlobal::gmaptimeout, 10);
        QCOMPARE(MyGlobal::worker_count, 5);
        QCOMPARE(MyGlobal::httptimeout, 10);

        // A number the validator let through while typed but beyond the range is refused as well.
        m_asked.clear();
        d->inputNumber_2linkpage_count->setText("51");
        d->button_ok->click();
        QCOMPARE(m_asked.size(), 1);
        QVERIFY(m_asked.first().text.startsWith("发生异常："));

        d->inputNumber_2linkpage_count->setText("7");
        d->button_ok->click();
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(stored("linke2count"), QString("7"));
        QCOMPARE(stored("httptimeout"), QString("30"));
    }

    void aSaveThatFailsIsReportedAndChangesNothing()
    {
        // A folder where the file should be: it can be neither read nor replaced.
        QVERIFY(QDir().mkpath(MyGlobal::SettingsPath));
        auto d = openDialog();
        d->inputNumber_timeout_web->setText("30");
        d->select_worker_count->setCurrentIndex(0);
        d->button_ok->click();
        QCOMPARE(m_asked.size(), 1);
        QVERIFY2(m_asked.first().text.startsWith("发生异常："), qPrintable(m_asked.first().text));
        QVERIFY(m_asked.first().text.contains("settings.ini"));
        QVERIFY(d->isVisible());
        QCOMPARE(MyGlobal::httptimeout, 10);
        QCOMPARE(MyGlobal::worker_count, 5);
        QVERIFY(QFileInfo(MyGlobal::SettingsPath).isDir());
    }

    void emptyDelayFieldSkipsBothBounds()
    {
        auto d = openDialog();
        d->inputNumber_delay1->setText("8");
        d->inputNumber_delay2->clear();
        d->inputNumber_timeout_map->clear();
        d->button_ok->click();
        QCOMPARE(stored("delay_min_searchbtn"), QString("<missing>"));
        QCOMPARE(stored("delay_max_searchbtn"), QString("<missing>"));
        QCOMPARE(stored("gmaptimeout"), QString("<missing>"));
        QCOMPARE(MyGlobal::delay_min_searchbtn, 3);
    }

    void choosingChineseSwitchesTheMainWindowAtOnce()
    {
        MainWindow& w = openWindow();
        const QString englishSearch = action(w, "toolStripButton_Search")->text();
        const QString englishHeader =
            w.tableModel()->headerData(LeadTableModel::CheckColumn + 1, Qt::Horizontal).toString();
        {
            SettingsDialog d(&w);
            d.show();
            d.select_lang_setitng->setCurrentIndex(1);
            d.button_ok->click();
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        QVERIFY(w.isVisible());
        QCOMPARE(stored("langselectvalue"), QString("zh-CN"));
        QCOMPARE(MyGlobal::langselectvalue, QString("zh-CN"));
        QCOMPARE(action(w, "toolStripButton_Search")->text(), QString("开始搜索"));
        QVERIFY(action(w, "toolStripButton_Search")->text() != englishSearch);
        QCOMPARE(part<QMenu>(w, "toolStripMenuItem_File")->title(), QString("文件"));
        const QString header =
            w.tableModel()->headerData(LeadTableModel::CheckColumn + 1, Qt::Horizontal).toString();
        QCOMPARE(header, QString("公司名称"));
        QVERIFY(header != englishHeader);

        // A dialog opened afterwards speaks the new language.
        SettingsDialog next(&w);
        next.show();
        QCOMPARE(next.windowTitle(), Lang::T("FormSetting.form_text"));
        QCOMPARE(next.tabs_setting->tabText(0), Lang::T("FormSetting.tabPage_map"));
        QVERIFY(next.windowTitle() != QString("Settings"));
    }
};

QTEST_MAIN(tst_SettingsDialog)
#include "tst_SettingsDialog.moc"
