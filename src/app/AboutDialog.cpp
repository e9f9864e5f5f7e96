/*
 * Shows a modal window of fixed size with the product name, version, support address, links and
 * legal texts. The constructor builds the labels and layouts and then calls FormAbout_Load, which
 * fills in the texts and hides what has no value. The links are plain labels: eventFilter catches
 * a left click on them and passes it to a handler, which opens the address through openAddress and
 * shows a message if that fails. The current language decides which home and legal addresses are
 * used.
 */
#include "AboutDialog.h"

#include "common/Lang.h"
#include "config/AppInfo.h"
#include "Dialogs.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QColor kLinkBlue(78, 145, 255);
const int kCaptionWidth = 110;

// Matches this one culture exactly; any other, zh-TW included, gets the English addresses.
bool isZh()
{
    return Lang::CurrentCulture() == QLatin1String("zh-CN");
}

QString T(const char* key, const char* fallback)
{
    return Lang::T(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

QLabel* label(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Changes only the look. A label made this way reacts to clicks only once the constructor has put
// the event filter on it and eventFilter knows it.
void makeLink(QLabel* l, bool bold)
{
    QFont f = l->font();
    f.setUnderline(true);
    f.setBold(bold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, kLinkBlue);
    l->setPalette(p);
    l->setCursor(Qt::PointingHandCursor);
}

// Used both to show a link and to open it, so the two decisions agree.
bool configured(const QString& address)
{
    return !address.isEmpty() && QUrl(address).isValid();
}

QString homeAddress()
{
    return isZh() ? AppInfo::homeUrlZh() : AppInfo::homeUrlEn();
}

QString legalAddress()
{
    return isZh() ? AppInfo::legalUrlZh() : AppInfo::legalUrlEn();
}

// Opens an address with the desktop's default handler; answers why it could not, empty on success.
QString openAddress(const QString& address)
{
    if (!configured(address))
        return {}; // its link is hidden
    if (!QDesktopServices::openUrl(QUrl(address)))
        return T("FormAbout_open_failed", "The address could not be opened: ") + address;
    return QString();
}

const char* const kLegalEn =
    "Use this product only for lawful purposes. You are responsible for complying with the terms of the "
    "sites you collect from and with the data protection and anti-spam laws that apply to you.";
const char* const kDataSourcesEn =
    "Location data: \"Countries States Cities Database\" by dr5hn and contributors, made available under the "
    "Open Database License (ODbL) 1.0.";

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAbout"));
    // setWindowFlags replaces the whole set, so Qt::Dialog has to be named again; without a window
    // type, a dialog with a parent would be embedded in it as a child widget.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(QIcon());
    setModal(true);
    setFixedSize(684, 276);
    setAutoFillBackground(true); // the system window colour

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 12);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);

    label1 = label(this, "label1");
    QFont title = label1->font();
    title.setPointSizeF(14.25);
    title.setBold(true);
    label1->setFont(title);
    label2 = label(this, "label2");
    label_v = label(this, "label_v");
    auto* versionRow = new QHBoxLayout;
    // The gap between caption and number comes from the space that FormAbout_Load adds to the text
    // of label2.
    versionRow->setSpacing(0);
    versionRow->addWidget(label2);
    versionRow->addWidget(label_v);
    versionRow->addStretch(1);
    grid->addWidget(label1, 0, 0);
    grid->addLayout(versionRow, 0, 1);

    label_1 = label(this, "label_1");
    label5 = label(this, "label5");
    // Lets the user select the support address and copy it.
    label5->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(label_1, 1, 0);
    grid->addWidget(label5, 1, 1);

    label_3 = label(this, "label_3");
    hyperlinkLabel2 = label(this, "hyperlinkLabel2");
    makeLink(hyperlinkLabel2, false);
    label_link_mz = label(this, "label_link_mz");
    makeLink(label_link_mz, true);
    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(16);
    linkRow->addWidget(hyperlinkLabel2);
    linkRow->addWidget(label_link_mz);
    linkRow->addStretch(1);
    grid->addWidget(label_3, 2, 0);
    grid->addLayout(linkRow, 2, 1);

    label_2 = label(this, "label_2");
    label_8 = label(this, "label_8");
    QFont under = label_8->font();
    under.setUnderline(true);
    label_8->setFont(under);
    label_8->setCursor(Qt::PointingHandCursor);
    grid->addWidget(label_2, 3, 0);
    grid->addWidget(label_8, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, kCaptionWidth);
    column->addLayout(grid);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* info = new QGridLayout;
    info->setHorizontalSpacing(16);
    label_4 = label(this, "label_4");
    label_5 = label(this, "label_5");
    label_5->setWordWrap(true);
    label_data_sources = label(this, "label_data_sources");
    label_data_sources->setWordWrap(true);
    label_data_sources->setOpenExternalLinks(false);
    QFont small = label_data_sources->font();
    // One point smaller than the normal font but never below 7: 9 becomes 8, 7.5 becomes 7. A font
    // sized in pixels reports -1 and also ends at 7.
    small.setPointSizeF(qMax(7.0, small.pointSizeF() - 1));
    label_data_sources->setFont(small);
    info->addWidget(label_4, 0, 0, Qt::AlignTop);
    info->addWidget(label_5, 0, 1);
    info->addWidget(label_data_sources, 1, 1);
    info->setColumnStretch(1, 1);
    info->setColumnMinimumWidth(0, kCaptionWidth); // values of both blocks start at the same edge
    column->addLayout(info, 1);

    auto* bottom = new QHBoxLayout;
    label_6 = label(this, "label_6");
    button_OK = new QPushButton(this);
    button_OK->setObjectName(QStringLiteral("button_OK"));
    button_OK->setDefault(true);
    bottom->addWidget(label_6, 1);
    bottom->addWidget(button_OK);
    column->addLayout(bottom);

    // QLabel has no clicked signal, so the dialog watches the mouse events of these three labels
    // itself.
    for (QLabel* l : {hyperlinkLabel2, label_8, label_link_mz})
        l->installEventFilter(this);
    connect(button_OK, &QPushButton::clicked, this, &AboutDialog::button_OK_Click);
    // Must come last, as it uses labels created throughout the constructor.
    FormAbout_Load();
}

void AboutDialog::FormAbout_Load()
{
    label1->setText(AppInfo::displayName());
    label_8->setText(AppInfo::makerName());
    label_v->setText(AppInfo::version());
    label5->setText(AppInfo::supportEmail());
    hyperlinkLabel2->setText(AppInfo::siteRoot());
    hyperlinkLabel2->setVisible(!AppInfo::siteRoot().isEmpty());
    label_v->setVisible(!AppInfo::version().isEmpty());
    // isVisibleTo tells whether the label would show once the dialog does. isVisible would be
    // false here, since the dialog is not on screen while it is being constructed, and the caption
    // would be hidden every time.
    label2->setVisible(label_v->isVisibleTo(this));
    label5->setVisible(!AppInfo::supportEmail().isEmpty());
    label_1->setVisible(label5->isVisibleTo(this));
    // A link this build has no address for is not shown at all.
    label_link_mz->setVisible(configured(legalAddress()));
    // The maker's name is shown even without a home address; it then loses the hand cursor and the
    // underline the constructor gave it.
    label_8->setCursor(configured(homeAddress()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QFont maker = label_8->font();
    maker.setUnderline(configured(homeAddress()));
    label_8->setFont(maker);
    // The caption goes only when both links of its row are hidden, so this has to follow the lines
    // that set their visibility.
    label_3->setVisible(hyperlinkLabel2->isVisibleTo(this) || label_link_mz->isVisibleTo(this));

    setWindowTitle(T("FormAbout.form_text", "About %1").arg(AppInfo::displayName()));
    label2->setText(T("FormAbout.label2", "Version:") + QLatin1Char(' '));
    label_5->setText(T("FormAbout.label_5", kLegalEn));
    label_1->setText(T("FormAbout.label_1", "Support"));
    label_2->setText(T("FormAbout.label_2", "More details"));
    label_3->setText(T("FormAbout.label_3", "Links"));
    label_4->setText(T("FormAbout.label_4", "Info"));
    label_6->setText(
        T("FormAbout.label_6", "Copyright © %1. All rights reserved.").arg(AppInfo::makerName()));
    label_link_mz->setText(T("FormAbout.label_link_mz", "Legal Disclaimer"));
    label_data_sources->setText(T("FormAbout.label_data_sources", kDataSourcesEn));
    button_OK->setText(T("FormAbout.button_OK", "OK"));
}

// Centres the dialog on its parent at the first show only, so a later show keeps the place the
// user moved it to. With the parent's centre at (960, 540) and this dialog's own at (341, 137),
// the corner goes to (619, 403). The move precedes the base call because QDialog picks a position
// itself for a dialog that has not been moved.
void AboutDialog::showEvent(QShowEvent* event)
{
    if (!m_placed && parentWidget()) {
        m_placed = true;
        move(parentWidget()->frameGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

// Returning true ends the event here, before the label sees it; all other events go on to the base
// class.
bool AboutDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == label_8 || watched == hyperlinkLabel2) {
            openwebsitedunmarch();
            return true;
        }
        if (watched == label_link_mz) {
            label_link_mz_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Serves both label_8 and hyperlinkLabel2. The address is looked up at the click, so it follows
// the language in force then, and it need not equal the site root shown as the link's text.
void AboutDialog::openwebsitedunmarch()
{
    const QString failure = openAddress(homeAddress());
    if (!failure.isEmpty())
        Dialogs::Plain(this, QString(), failure);
}

void AboutDialog::label_link_mz_Click()
{
    const QString failure = openAddress(legalAddress());
    if (!failure.isEmpty())
        Dialogs::Plain(this, QString(), failure);
}

// Closes the dialog with the Accepted result.
void AboutDialog::button_OK_Click()
{
    accept();
}
