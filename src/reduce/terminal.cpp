/*
 * Byte texts are cleaned while still one byte per character, then converted to UTF-8 and written
 * in one call; usage errors arrive as Unicode and go straight to stderr.
 */
#include "terminal.h"

#include "textutil.h"

namespace reduce {

void Terminal::write(std::FILE *to, const QByteArray &text)
{
    QByteArray shown;
    shown.reserve(text.size() + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u == '\r' || u == '\n') {
            if (u == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            shown += '\n';
        } else {
            shown += (u < 0x20 && u != '\t') || u == 0x7f ? '?' : char(u);
        }
    }
    // Leaves the line end added below as the only closing one: "a\r\n\r\n" prints as "a\n".
    while (shown.endsWith('\n'))
        shown.chop(1);
    const QByteArray utf8 = velmora::fromCp1252(shown).toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), to);
}

void Terminal::usage(const QString &text)
{
    std::fprintf(stderr, "velmora-reduce: %s\n", text.toUtf8().constData());
    std::fprintf(stderr, "Try 'velmora-reduce --help'.\n");
}

}  // namespace reduce
