#include "AboutDialog.h"

#include "config/AppInfo.h"
#include "config/Settings.h"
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

bool isZh()
{
    return Settings::language() == QLatin1String("zh-CN");
}

QLabel* label(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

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

// Opens an address with the desktop's default handler; answers why it could not, empty on success.
QString openAddress(const QString& address)
{
    const QUrl url(address);
    if (address.isEmpty() || !url.isValid())
        return isZh() ? QStringLiteral("此链接没有配置网址。")
                      : QStringLiteral("No web address is configured for this link.");
    if (!QDesktopServices::openUrl(url))
        return (isZh() ? QStringLiteral("无法打开网址：")
                       : QStringLiteral("The address could not be opened: ")) +
               address;
    return QString();
}

const char* const kLegalEn =
    "Use this product only for lawful purposes. You are responsible for complying with the terms of the "
    "sites you collect from and with the data protection and anti-spam laws that apply to you.";
const char* const kLegalZh = "本产品仅可用于合法用途。使用者须自行遵守所采集网站的服务条款，以及适用于您的数"
                             "据保护与反垃圾邮件等法律法规。";

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAbout"));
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
    label2->setText(QStringLiteral("Version: "));
    label_v = label(this, "label_v");
    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(0);
    versionRow->addWidget(label2);
    versionRow->addWidget(label_v);
    versionRow->addStretch(1);
    grid->addWidget(label1, 0, 0);
    grid->addLayout(versionRow, 0, 1);

    label_1 = label(this, "label_1");
    label5 = label(this, "label5");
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
    button_OK = new QPushButton(QStringLiteral("确定"), this);
    button_OK->setObjectName(QStringLiteral("button_OK"));
    button_OK->setDefault(true);
    bottom->addWidget(label_6, 1);
    bottom->addWidget(button_OK);
    column->addLayout(bottom);

    for (QLabel* l : {hyperlinkLabel2, label_8, label_link_mz})
        l->installEventFilter(this);
    connect(button_OK, &QPushButton::clicked, this, &AboutDialog::button_OK_Click);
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
    const QString rights = QStringLiteral("Copyright © %1. All rights reserved.").arg(AppInfo::makerName());
    if (isZh()) {
        setWindowTitle(QStringLiteral("关于 ") + AppInfo::displayName());
        label_5->setText(QString::fromUtf8(kLegalZh));
        label_1->setText(QStringLiteral("技术支持"));
        label_2->setText(QStringLiteral("更多详情"));
        label_3->setText(QStringLiteral("版权所有"));
        label_4->setText(QStringLiteral("提示"));
        label_6->setText(rights + QStringLiteral(" 保留所有权利。"));
        label_link_mz->setText(QStringLiteral("合法使用与免责声明"));
        label_data_sources->setText(
            QStringLiteral("地点数据：“Countries States Cities Database”，作者 dr5hn 及贡献者，依据 Open "
                           "Database License (ODbL) 1.0 授权使用。"));
    } else {
        setWindowTitle(QStringLiteral("About ") + AppInfo::displayName());
        label_5->setText(QString::fromUtf8(kLegalEn));
        label_1->setText(QStringLiteral("support"));
        label_2->setText(QStringLiteral("More details"));
        label_3->setText(QStringLiteral("Rights"));
        label_4->setText(QStringLiteral("Info"));
        label_6->setText(rights);
        label_link_mz->setText(QStringLiteral("Legal Disclaimer"));
        label_data_sources->setText(QStringLiteral("Location data: \"Countries States Cities Database\" by "
                                                   "dr5hn and contributors, made available under "
                                                   "the Open Database License (ODbL) 1.0."));
    }
}

void AboutDialog::showEvent(QShowEvent* event)
{
    if (!m_placed && parentWidget()) {
        m_placed = true;
        move(parentWidget()->frameGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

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

void AboutDialog::openwebsitedunmarch()
{
    const QString failure = openAddress(isZh() ? AppInfo::homeUrlZh() : AppInfo::homeUrlEn());
    if (!failure.isEmpty())
        Dialogs::Plain(this, QString(), failure);
}

void AboutDialog::label_link_mz_Click()
{
    (void)openAddress(isZh() ? AppInfo::legalUrlZh() : AppInfo::legalUrlEn());
}

void AboutDialog::button_OK_Click()
{
    accept();
}
