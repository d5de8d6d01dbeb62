/*
 * Cuts text at each CR, wraps every piece greedily from the left and joins the results, calling
 * BackgroundTask::yield between pieces, lines and scanned characters.
 */
#include "wrapper.h"

#include "backgroundtask.h"

namespace velmora::Wrapper {

QByteArray wrapText(QByteArrayView text, int width)
{
    if (text.size() < width)
        return text.toByteArray();
    if (!text.contains('\r'))
        return wrapParagraph(text, width);
    QByteArray out;
    out.reserve(text.size() + text.size() / qMax(width, 1) + 16);
    qsizetype start = 0;
    while (true) {
        const qsizetype cr = text.indexOf('\r', start);
        const qsizetype end = cr < 0 ? text.size() : cr;
        out += wrapParagraph(text.sliced(start, end - start), width);
        BackgroundTask::yield();
        if (cr < 0)
            break;
        start = cr + 1;  // a text ending in CR gives one more, empty, paragraph
    }
    return out;
}

QByteArray wrapParagraph(QByteArrayView paragraph, int width)
{
    Q_ASSERT(width >= 1);
    // Q_ASSERT checks nothing in release builds, where a width of 0 would make the scan below read
    // line[-1].
    width = qMax(width, 1);
    QByteArray out;
    QByteArrayView rest = paragraph;
    while (true) {
        QByteArrayView line = rest.first(qMin<qsizetype>(width, rest.size()));
        // A rest of exactly width characters is still scanned for a break: "abc def" at width 7
        // gives "abc" and "def".
        if (line.size() < width) {
            out += line;
            out += '\r';
            return out;
        }
        qsizetype i = width;  // 1-based position scanned
        for (; i > 1; --i) {
            const char c = line[i - 1];
            if (c == ' ' || c == '\t')
                break;
            BackgroundTask::yield();
        }
        const char c = line[i - 1];
        // The scan stops at i = 1 at the latest, so each pass takes at least one character off
        // rest and the loop ends.
        if (c == ' ' || c == '\t') {
            line = line.first(i - 1);
            rest = rest.sliced(i);
        } else {
            rest = rest.sliced(width);  // no break within the limit: hard cut
        }
        out += line;
        out += '\r';
        BackgroundTask::yield();
    }
}

}  // namespace velmora::Wrapper
