// Fills a packaging template (menu entry, man page, maintainer scripts) with
// the values of the edition this build serves, taken from the program's own
// edition profile so the package cannot drift from what the program uses.
//
// usage: slate_fill_edition TEMPLATE OUTPUT VERSION

#include <cstdio>

#include <QFile>
#include <QString>

#include "settings-edition.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT VERSION\n", argv[0]);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const slate::EditionProfile& profile = slate::editionProfile(slate::buildEdition());
    const QString strSubfolder = QString::fromLatin1(profile.settingsSubfolder);
    // The folder under the settings base that holds the edition's own one
    // ("/Halvard" of "/Halvard/Slatekit"); postrm removes it once empty.
    const QString strTop = strSubfolder.left(strSubfolder.indexOf('/', 1));

    QString text = QString::fromUtf8(in.readAll());
    text.replace(QLatin1String("@TITLE@"), QString::fromLatin1(profile.instanceTitle));
    text.replace(QLatin1String("@SETTINGS_SUBFOLDER@"), strSubfolder);
    text.replace(QLatin1String("@SETTINGS_TOP@"), strTop);
    text.replace(QLatin1String("@VERSION@"), QString::fromLocal8Bit(argv[3]));

    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    out.close();
    // Maintainer scripts keep their executable bit.
    if (in.permissions() & QFileDevice::ExeOwner)
        out.setPermissions(in.permissions());
    return 0;
}
