#pragma once
// Reading and writing INI files as text: the settings files must show the
// exact lines.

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

// The text followed by comment lines of 1 KiB and blank lines up to exactly
// nBytes, so that only the size of the file differs.
inline QByteArray paddedTo(const QByteArray& text, qint64 nBytes)
{
    constexpr int kCommentBytes = 1022;
    QByteArray out = text;
    const QByteArray line = ';' + QByteArray(kCommentBytes, 'x') + '\n';
    while (out.size() + line.size() <= nBytes)
        out += line;
    out += QByteArray(nBytes - out.size(), '\n');
    return out;
}

}  // namespace slate::test
