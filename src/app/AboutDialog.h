#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// Product name, version, support address, the maker's site, the legal notice and the data
// sources that ask for attribution, in the language tables' texts. A link the build has no address
// for is hidden.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    void FormAbout_Load();
    // The maker's home page (maker name and site link); a failure to open it is shown.
    void openwebsitedunmarch();
    // The legal notice page; a failure to open it is shown.
    void label_link_mz_Click();
    void button_OK_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* label1 = nullptr;
    QLabel* label2 = nullptr;
    QLabel* label_v = nullptr;
    QLabel* label_1 = nullptr;
    QLabel* label5 = nullptr;
    QLabel* label_3 = nullptr;
    QLabel* hyperlinkLabel2 = nullptr;
    QLabel* label_link_mz = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* label_8 = nullptr;
    QLabel* label_4 = nullptr;
    QLabel* label_5 = nullptr;
    QLabel* label_6 = nullptr;
    QLabel* label_data_sources = nullptr;
    QPushButton* button_OK = nullptr;

    bool m_placed = false;
};
