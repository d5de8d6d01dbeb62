#pragma once
// What velmora-reduce prints: status texts on stdout, message box texts on stderr.
#include "reader.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace reduce {

enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

struct Terminal {
    bool quiet = false;
    void status(const QByteArray &text) const
    {
        if (!quiet)
            write(stdout, text);
    }
    void message(const QByteArray &text) const { write(stderr, text); }
    // Windows-1252 texts become UTF-8 on the terminal. They can quote the input file or a
    // server's reply, so control bytes are shown as '?' rather than passed on as terminal
    // commands (or NULs cutting a line short); CR, LF and CR LF become the terminal's line end.
    static void write(std::FILE *to, const QByteArray &text);
    static void usage(const QString &text);
};

// Message boxes go out as they come; of the status line only the text that ends the read.
class TerminalReadObserver final : public velmora::ReadObserver {
public:
    explicit TerminalReadObserver(const Terminal &terminal) : m_terminal(terminal) {}
    void status(const QByteArray &text) override { last = text; }
    void message(const QByteArray &text) override { m_terminal.message(text); }
    QByteArray last;

private:
    const Terminal &m_terminal;
};

}  // namespace reduce
