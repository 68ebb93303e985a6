#include "dialogs-about.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPixmap>

#include "dialogs-dpi-widgets.h"
#include "ui_dialogs-about.h"

// The OEM's notice and web address are supplied by whoever builds the OEM
// editions (build options); the program only places them.
#ifndef SLATE_OEM_NOTICE
#define SLATE_OEM_NOTICE ""
#endif
#ifndef SLATE_OEM_WEB_LINK
#define SLATE_OEM_WEB_LINK ""
#endif

namespace slate {

namespace {

constexpr Qt::WindowFlags kAboutFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                        Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
constexpr int kDefaultNamePointSize = 11;
const QRect kWideLogoRect(30, 20, 90, 50);

QString hyperlink(const QString& strUrl)
{
    if (strUrl.isEmpty())
        return {};
    return QStringLiteral("<a href=\"%1\">%1</a>").arg(strUrl.toHtmlEscaped());
}

}  // namespace

AboutBox::AboutBox(QWidget* parent, Edition eEdition, const ScreenProvider& screens)
    : QDialog(parent), ui(std::make_unique<Ui::AboutBox>())
{
    ui->setupUi(this);
    setWindowFlags(kAboutFlags);
    ui->labelSoftVer->setText(QStringLiteral("Driver Version : ") + QCoreApplication::applicationVersion());
    ui->IconLabel->setPixmap(QPixmap(QStringLiteral(":/images/about")));

    switch (eEdition) {
    case Edition::TB72A:
    case Edition::TB72B:
        ui->labelAppName->setText(QStringLiteral("Tracewell"));
        ui->labelNotice->setText(QString::fromUtf8(SLATE_OEM_NOTICE));
        ui->labelWeb->setText(hyperlink(QString::fromUtf8(SLATE_OEM_WEB_LINK)));
        ui->IconLabel->setGeometry(kWideLogoRect);
        break;
    case Edition::OMBRA:
        ui->labelAppName->setText(QStringLiteral("Lumetra2"));
        ui->labelNotice->setText(QString::fromUtf8(SLATE_OEM_NOTICE));
        ui->labelWeb->clear();
        break;
    default: {
        ui->labelAppName->setText(QStringLiteral("Slatework"));
        QFont font = ui->labelAppName->font();
        font.setPointSize(kDefaultNamePointSize);
        ui->labelAppName->setFont(font);
        ui->labelNotice->clear();
        ui->labelWeb->clear();
        break;
    }
    }

    connect(ui->pushOk, &QPushButton::clicked, this, &AboutBox::clickOk);

    const int nDpi = screenDpi(screens);
    scaleFontForDpi(this, nDpi);
    scaleFontForDpi(ui->labelAppName, nDpi);
}

AboutBox::~AboutBox() = default;

void AboutBox::setVersionTexts(QString strTitle, QString strFirmware)
{
    setWindowTitle(strTitle);
    ui->labelHardVer->setText(QStringLiteral("Firmware Version : ") + strFirmware);
}

void AboutBox::clickOk()
{
    hide();
    destroy(true, true);
}

void AboutBox::keyPressEvent(QKeyEvent* event)
{
    // Only Escape acts; Enter must not press a default button.
    if (event->key() == Qt::Key_Escape && isVisible())
        clickOk();
}

void AboutBox::closeEvent(QCloseEvent* event)
{
    hide();
    destroy(true, true);
    event->accept();
}

}  // namespace slate
