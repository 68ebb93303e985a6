#include "dialogs-about.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPixmap>

#include "dialogs-dpi-widgets.h"
#include "settings-classroom-texts.h"
#include "settings-language.h"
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
    // An empty address gives an empty label text instead of a link that leads nowhere.
    if (strUrl.isEmpty())
        return {};
    // One arg call fills both places of %1; the escaping keeps a quote or ampersand in the address
    // from breaking the tag.
    return QStringLiteral("<a href=\"%1\">%1</a>").arg(strUrl.toHtmlEscaped());
}

}  // namespace

QString productName(Edition eEdition)
{
    switch (eEdition) {
    case Edition::TB72A:
    case Edition::TB72B: return QStringLiteral("Tracewell");
    case Edition::OMBRA: return QStringLiteral("Lumetra2");
    default: return QStringLiteral("Slatework");
    }
}

AboutBox::AboutBox(QWidget* parent, Edition eEdition, const ScreenProvider& screens)
    : QDialog(parent), ui(std::make_unique<Ui::AboutBox>())
{
    ui->setupUi(this);
    setWindowFlags(kAboutFlags);
    ui->labelSoftVer->setText(classroom::text(classroom::kDriverVersion) + QLatin1Char(' ') +
                              QCoreApplication::applicationVersion());
    ui->pushOk->setText(LanguageTexts::configText(LanguageTexts::kConfigOk));
    ui->labelSettings->clear();
    ui->IconLabel->setPixmap(QPixmap(QStringLiteral(":/images/about")));

    switch (eEdition) {
    case Edition::TB72A:
    case Edition::TB72B:
        ui->labelAppName->setText(productName(eEdition));
        ui->labelNotice->setText(QString::fromUtf8(SLATE_OEM_NOTICE));
        ui->labelWeb->setText(hyperlink(QString::fromUtf8(SLATE_OEM_WEB_LINK)));
        ui->IconLabel->setGeometry(kWideLogoRect);
        break;
    case Edition::OMBRA:
        ui->labelAppName->setText(productName(eEdition));
        ui->labelNotice->setText(QString::fromUtf8(SLATE_OEM_NOTICE));
        ui->labelWeb->clear();
        break;
    default: {
        ui->labelAppName->setText(productName(eEdition));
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
    ui->labelHardVer->setText(classroom::text(classroom::kFirmwareVersion) + QLatin1Char(' ') + strFirmware);
}

void AboutBox::setSettingsFolder(const QString& strFolder, bool bShared)
{
    ui->labelSettings->setText(classroom::text(classroom::kSettingsFolder) + QLatin1Char(' ') + strFolder +
                               QLatin1Char('\n') +
                               classroom::text(bShared ? classroom::kSettingsShared : classroom::kSettingsOwn));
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
