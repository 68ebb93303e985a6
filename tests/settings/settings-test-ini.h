#pragma once
// Reading an INI file as text: the settings files must show the exact lines.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace slate::test {

// The non-empty lines of one group, trimmed, in file order.
inline QStringList iniGroupLines(const QByteArray& text, const QString& group)
{
    QStringList out;
    bool bIn = false;
    for (const QString& line : QString::fromUtf8(text).split('\n')) {
        if (line.startsWith('['))
            bIn = line == '[' + group + ']';
        else if (bIn && !line.trimmed().isEmpty())
            out << line.trimmed();
    }
    return out;
}

}  // namespace slate::test
