#include "linereader.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

// First CR or LF in [p, end), or end.
const char *findLineEnd(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (hits)
            return p + __builtin_ctz(unsigned(hits));
        p += 16;
    }
#endif
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

}  // namespace

LineReader::LineReader(QIODevice &device, qint64 blockSize)
    : m_device(device), m_blockSize(blockSize < 1 ? 1 : blockSize)
{
    m_base = device.pos();
}

bool LineReader::refill()
{
    if (m_eof)
        return false;
    const qint64 keep = m_len - m_pos;
    if (m_pos > 0) {
        if (keep > 0)
            std::memmove(m_buf.data(), m_buf.constData() + m_pos, std::size_t(keep));
        m_base += m_pos;
        m_pos = 0;
        m_len = keep;
    }
    if (m_buf.size() < m_len + m_blockSize) {
        // A line longer than a block: grow by doubling, not block by block.
        qint64 size = qMax<qint64>(m_buf.size() * 2, m_len + m_blockSize);
        m_buf.resize(size);
    }
    const qint64 got = m_device.read(m_buf.data() + m_len, m_blockSize);
    if (got < 0) {
        m_failed = true;
        m_eof = true;
        return false;
    }
    if (got == 0) {
        m_eof = true;
        return false;
    }
    m_len += got;
    return true;
}

void LineReader::skipPendingLineFeed()
{
    if (!m_pendingCR)
        return;
    if (m_pos == m_len)
        refill();
    if (m_pos < m_len) {
        m_pendingCR = false;
        if (m_buf.at(m_pos) == '\n')
            ++m_pos;
    } else if (m_eof) {
        m_pendingCR = false;
    }
}

bool LineReader::atEnd()
{
    skipPendingLineFeed();
    if (m_pos == m_len)
        refill();
    return m_pos == m_len;
}

bool LineReader::next(QByteArrayView &line)
{
    skipPendingLineFeed();
    qint64 scanned = 0;  // bytes of the current line already searched
    for (;;) {
        const char *begin = m_buf.constData() + m_pos;
        const char *end = m_buf.constData() + m_len;
        const char *hit = findLineEnd(begin + scanned, end);
        if (hit < end) {
            line = QByteArrayView(begin, hit - begin);
            m_lineOffset = m_base + m_pos;
            m_pendingCR = *hit == '\r';
            m_pos = hit - m_buf.constData() + 1;
            return true;
        }
        scanned = end - begin;
        if (!refill()) {
            if (m_failed || m_pos == m_len)
                return false;
            line = QByteArrayView(m_buf.constData() + m_pos, m_len - m_pos);
            m_lineOffset = m_base + m_pos;
            m_pos = m_len;
            return true;
        }
    }
}

}  // namespace velmora
