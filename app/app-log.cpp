/*
 * Limits repeated log lines: each distinct text gets a window in a table, its first lines pass,
 * and the rest are counted and reported in one summary line. Qt's message handler formats a
 * message, asks the limiter under a mutex and writes what it returns to standard error. No timer
 * runs, so a summary appears when a later line triggers a scan, or at exit.
 */
#include "app-log.h"

#include <cstdio>
#include <mutex>

#include <QCoreApplication>
#include <QString>

namespace slate {

std::string LogRepeatLimit::summary(const std::string& strLine, std::uint64_t nLeftOut)
{
    return "log: " + std::to_string(nLeftOut) + " more of the same line left out: " + strLine;
}

void LogRepeatLimit::closeEndedWindows(Clock::time_point now, std::vector<std::string>& out)
{
    for (auto it = m_Seen.begin(); it != m_Seen.end();) {
        if (now - it->second.windowStart < kWindow) {
            ++it;
            continue;
        }
        if (it->second.nLeftOut > 0)
            out.push_back(summary(it->first, it->second.nLeftOut));
        it = m_Seen.erase(it);
    }
}

std::vector<std::string> LogRepeatLimit::admit(const std::string& strLine, Clock::time_point now)
{
    std::vector<std::string> out;
    // A scan per line would cost a flood more than the write; only when the
    // table is full, or this text's own window has ended.
    auto it = m_Seen.find(strLine);
    // When the text's own window has ended, the scan erases its entry: its summary comes out first
    // and the line then opens a new window.
    if (m_Seen.size() >= kTextsKept || (it != m_Seen.end() && now - it->second.windowStart >= kWindow)) {
        closeEndedWindows(now, out);
        if (m_Seen.size() >= kTextsKept) {
            // Everything is recent: close the oldest window early.
            auto oldest = m_Seen.begin();
            for (auto j = m_Seen.begin(); j != m_Seen.end(); ++j)
                if (j->second.windowStart < oldest->second.windowStart)
                    oldest = j;
            if (oldest->second.nLeftOut > 0)
                out.push_back(summary(oldest->first, oldest->second.nLeftOut));
            m_Seen.erase(oldest);
        }
        // Look it up again, since the erasures above may have removed the entry the iterator
        // pointed at.
        it = m_Seen.find(strLine);
    }
    if (it == m_Seen.end())
        it = m_Seen.emplace(strLine, Seen{now, 0, 0}).first;
    Seen& seen = it->second;
    // With 25 equal lines in one window, 20 are written and nLeftOut ends at 5.
    if (seen.nWritten < kLinesPerWindow) {
        ++seen.nWritten;
        out.push_back(strLine);
    } else {
        ++seen.nLeftOut;
    }
    return out;
}

std::vector<std::string> LogRepeatLimit::flush()
{
    std::vector<std::string> out;
    for (auto& [strLine, seen] : m_Seen)
        if (seen.nLeftOut > 0)
            out.push_back(summary(strLine, seen.nLeftOut));
    m_Seen.clear();
    return out;
}

namespace {

// Qt calls the handler on whichever thread logs, so the limiter is touched only under this lock;
// the writing happens outside it.
std::mutex s_mutex;
LogRepeatLimit s_limit;

void writeLines(const std::vector<std::string>& lines)
{
    for (const std::string& strLine : lines)
        std::fprintf(stderr, "%s\n", strLine.c_str());
    std::fflush(stderr);
}

void limitedHandler(QtMsgType eType, const QMessageLogContext& context, const QString& strMessage)
{
    const std::string strLine = qFormatLogMessage(eType, context, strMessage).toStdString();
    std::vector<std::string> lines;
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        lines = s_limit.admit(strLine, LogRepeatLimit::Clock::now());
    }
    writeLines(lines);
    // Abort only after writing, so that the fatal message is seen.
    if (eType == QtFatalMsg)
        std::abort();
}

void flushAtExit()
{
    std::vector<std::string> lines;
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        lines = s_limit.flush();
    }
    writeLines(lines);
}

}  // namespace

void installLogRepeatLimit()
{
    qInstallMessageHandler(limitedHandler);
    // Runs when the application object is destroyed and writes the counts still held.
    qAddPostRoutine(flushAtExit);
}

}  // namespace slate
