/*
 * Swaps in a process-wide Qt message handler on construction and puts the earlier one back on
 * destruction, so overlapping objects must end in reverse order.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kesh::test {

// Collects the log lines written while it lives, as "category: text".
class LogLines {
public:
    LogLines()
    {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            lines() << QString::fromUtf8(context.category ? context.category : "default") + QStringLiteral(": ") + text;
        });
    }
    ~LogLines() { qInstallMessageHandler(previous_); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Static because the handler is a plain function without captures; the lines stay readable
    // after the object is gone, until the next constructor clears them.
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }

private:
    QtMessageHandler previous_;
};

} // namespace kesh::test
