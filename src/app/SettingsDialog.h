#pragma once

#include "config/Settings.h"

#include <functional>
#include <QDialog>

class MainWindow;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// The settings dialog: map timing, website mining mode and limits, the e-mail block keys, the
// export columns and the language. Every value saved goes to settings.ini and Settings at once.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(MainWindow* form_main);

    // Fills the controls from Settings (runs when the dialog is first shown).
    void FormSetting_Load();
    // Checks every field, then saves all of them at once and closes. A value out of its range, or
    // search delay bounds the wrong way round, stop it with a message naming the field; nothing is
    // saved then.
    void button_ok_Click();

    // Column chooser: move the selected (or all) columns between the two sides.
    void MoveColumns(bool toChosen, bool all);
    QStringList ChosenColumns() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTabWidget* tabs_setting = nullptr;
    QWidget* tabPage_map = nullptr;
    QWidget* tabPage_web = nullptr;
    QWidget* tabPage_sys = nullptr;
    // Map tab.
    QLabel* label_timeout_map = nullptr;
    QLineEdit* inputNumber_timeout_map = nullptr;
    QLabel* label_time_def1 = nullptr;
    QLabel* label_delay_map = nullptr;
    QLineEdit* inputNumber_delay1 = nullptr;
    QLabel* label16 = nullptr;
    QLineEdit* inputNumber_delay2 = nullptr;
    QLabel* label_time_def2 = nullptr;
    QCheckBox* checkBox_area_split = nullptr;
    QLabel* label_area_split_tip = nullptr;
    QLabel* label_area_split_full = nullptr;
    QLineEdit* inputNumber_area_split_full = nullptr;
    QLabel* label_area_split_city = nullptr;
    QLineEdit* inputNumber_area_split_city = nullptr;
    QLabel* label_area_split_min = nullptr;
    QLineEdit* inputNumber_area_split_min = nullptr;
    QLabel* label_area_split_depth = nullptr;
    QLineEdit* inputNumber_area_split_depth = nullptr;
    QLabel* label_map_browsers = nullptr;
    QComboBox* select_map_browsers = nullptr;
    QLabel* label_map_browsers_tip = nullptr;
    // Website tab.
    QLabel* label_crawler_mode = nullptr;
    QRadioButton* radio_Speed_mode = nullptr;
    QLabel* label_Speed_mode_tip = nullptr;
    QRadioButton* radio_Smart_mode = nullptr;
    QLabel* label_Smart_mode_tip = nullptr;
    QLabel* label_worker_count = nullptr;
    QComboBox* select_worker_count = nullptr;
    QLabel* label_web_def1 = nullptr;
    QLabel* label_worker_count_tip = nullptr;
    QLabel* label_2linkpage_count = nullptr;
    QLineEdit* inputNumber_2linkpage_count = nullptr;
    QLabel* label_web_def2 = nullptr;
    QLabel* label_2linkpage_count_tip = nullptr;
    QLabel* label_timeout_web = nullptr;
    QLineEdit* inputNumber_timeout_web = nullptr;
    QLabel* label_web_def3 = nullptr;
    // System tab.
    QLabel* label_ban_email_list = nullptr;
    QPlainTextEdit* input_ban_email_list = nullptr;
    QLabel* label_excel_column = nullptr;
    QWidget* transfer_column = nullptr;
    QLabel* transfer_title_notselected = nullptr;
    QLabel* transfer_title_selected = nullptr;
    QListWidget* transfer_list_notselected = nullptr;
    QListWidget* transfer_list_selected = nullptr;
    QLabel* label_lang_setitng = nullptr;
    QComboBox* select_lang_setitng = nullptr;
    // Proxy tab: the proxy, its login and list, and the map site's consent and block answers.
    QWidget* tabPage_proxy = nullptr;
    QLabel* label_proxy_type = nullptr;
    QComboBox* select_proxy_type = nullptr;
    QLabel* label_proxy_host = nullptr;
    QLineEdit* input_proxy_host = nullptr;
    QLabel* label_proxy_port = nullptr;
    QLineEdit* inputNumber_proxy_port = nullptr;
    QLabel* label_proxy_user = nullptr;
    QLineEdit* input_proxy_user = nullptr;
    QLabel* label_proxy_password = nullptr;
    QLineEdit* input_proxy_password = nullptr;
    QCheckBox* checkBox_proxy_map = nullptr;
    QCheckBox* checkBox_proxy_mining = nullptr;
    QLabel* label_proxy_list = nullptr;
    QPlainTextEdit* input_proxy_list = nullptr;
    QLabel* label_consent_answer = nullptr;
    QComboBox* select_consent_answer = nullptr;
    QLabel* label_block_delay = nullptr;
    QLineEdit* inputNumber_block_delay = nullptr;
    QString m_loadedUser;
    // Team store tab: where the leads and tasks live, and a button that tries the server.
    QWidget* tabPage_store = nullptr;
    QLabel* label_store_kind = nullptr;
    QComboBox* select_store_kind = nullptr;
    QLabel* label_store_connection = nullptr;
    QLineEdit* input_store_connection = nullptr;
    QLabel* label_store_tls = nullptr;
    QComboBox* select_store_tls = nullptr;
    QLabel* label_store_password = nullptr;
    QLineEdit* input_store_password = nullptr;
    QPushButton* button_store_test = nullptr;
    QLabel* label_store_test_result = nullptr;
    QLabel* label_store_tip = nullptr;
    QPushButton* button_ok = nullptr;
    QPushButton* button_cancel = nullptr; // closes without saving

    QWidget* buildMapTab();
    QWidget* buildWebTab();
    QWidget* buildSysTab();
    QWidget* buildProxyTab();
    void loadProxyTab();
    // Checks the proxy tab into the batch; false after refusing a field. The password is stored
    // apart (keyring or sealed file) by saveProxyPassword(), never in settings.ini.
    bool checkProxyTab(const std::function<void(SettingKey, const QString&)>& text,
                       const std::function<void(SettingKey, int)>& number);
    bool saveProxyPassword();
    QWidget* buildStoreTab();
    void loadStoreTab();
    // As for the proxy: the server's password goes to SecretStore, never into settings.ini.
    bool checkStoreTab(const std::function<void(SettingKey, const QString&)>& text);
    bool saveStorePassword();
    // Opens one connection with the fields as typed, off the UI thread; the answer shows in words.
    void testStoreConnection();
    QWidget* buildTransfer();
    void fillColumns();
    void insertOrdered(QListWidget* list, const QString& name);
    // "Tab › label", as the user sees the field.
    QString fieldName(QWidget* page, const QLabel* label) const;
    // Shows the refused field and says why, under the dialog's own title.
    void refuse(QWidget* page, QWidget* field, const QString& message);

    MainWindow* m_formMain;
    QButtonGroup* m_modeGroup = nullptr;
    QStringList m_columnOrder;
    bool m_loaded = false;
};
