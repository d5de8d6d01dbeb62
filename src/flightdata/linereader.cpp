#include "linereader.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

#if defined(__SSE2__)
inline __m128i load16(const char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
#endif

// One scan for the line end and, when asked, for an "e" of either case before it: lines are a
// few hundred bytes, so 64 are tested per step and the exact place is looked for only on a hit.
template <bool kNoteE>
inline const char *scanLineEnd(const char *p, const char *end, bool &sawE)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i lowerCase = _mm_set1_epi8(0x20);  // 'E' | 0x20 == 'e'; no line end becomes 'e'
    const __m128i e = _mm_set1_epi8('e');
    auto ends = [&](__m128i v) { return _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)); };
    auto letters = [&](__m128i v) { return _mm_cmpeq_epi8(_mm_or_si128(v, lowerCase), e); };
    while (end - p >= 64) {
        const __m128i a = load16(p), b = load16(p + 16), c = load16(p + 32), d = load16(p + 48);
        const __m128i ea = ends(a), eb = ends(b), ec = ends(c), ed = ends(d);
        const bool hit = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(ea, eb), _mm_or_si128(ec, ed))) != 0;
        if (kNoteE && !sawE && !hit) {
            const __m128i la = letters(a), lb = letters(b), lc = letters(c), ld = letters(d);
            sawE = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(la, lb), _mm_or_si128(lc, ld))) != 0;
        }
        if (hit)
            break;
        p += 64;
    }
    while (end - p >= 16) {
        const __m128i v = load16(p);
        const unsigned hits = unsigned(_mm_movemask_epi8(ends(v)));
        if (kNoteE && !sawE) {
            const unsigned before = hits ? (hits & (0u - hits)) - 1 : 0xFFFFu;  // bits below the first hit
            sawE = (unsigned(_mm_movemask_epi8(letters(v))) & before) != 0;
        }
        if (hits)
            return p + __builtin_ctz(hits);
        p += 16;
    }
#endif
    for (; p < end && *p != '\r' && *p != '\n'; ++p)
        if (kNoteE && (*p | 0x20) == 'e')
            sawE = true;
    return p;
}

}  // namespace

const char *findLineEnd(const char *p, const char *end)
{
    bool unused = false;
    return scanLineEnd<false>(p, end, unused);
}

LineReader::LineReader(QIODevice &device, qint64 blockSize)
    : m_device(device), m_blockSize(blockSize < 1 ? 1 : blockSize)
{
    m_base = device.pos();
    m_start = m_base;
}

bool LineReader::refill()
{
    if (m_eof)
        return false;
    const qint64 keep = m_len - m_pos;
    if (m_pos > 0) {
        // A held line is always behind m_pos: it goes now, so it is copied first.
        if (m_holdOffset >= 0 && !m_holdCopied) {
            m_held = QByteArray(m_buf.constData() + (m_holdOffset - m_base), m_holdLength);
            m_holdCopied = true;
        }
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

QByteArrayView LineReader::heldLine() const
{
    if (m_holdOffset < 0)
        return {};
    if (m_holdCopied)
        return m_held;
    return QByteArrayView(m_buf.constData() + (m_holdOffset - m_base), m_holdLength);
}

template <bool kNoteE>
bool LineReader::cut(QByteArrayView &line, bool &sawE)
{
    skipPendingLineFeed();
    qint64 scanned = 0;  // bytes of the current line already searched (and noted)
    for (;;) {
        const char *begin = m_buf.constData() + m_pos;
        const char *end = m_buf.constData() + m_len;
        const char *hit = scanLineEnd<kNoteE>(begin + scanned, end, sawE);
        if (hit < end) {
            line = QByteArrayView(begin, hit - begin);
            m_lineOffset = m_base + m_pos;
            m_lineLength = line.size();
            m_pos = hit - m_buf.constData() + 1;
            // Most lines end in CR LF with the LF at hand: skipped now, not on the next call.
            m_pendingCR = *hit == '\r';
            if (m_pendingCR && m_pos < m_len) {
                m_pendingCR = false;
                m_pos += m_buf.constData()[m_pos] == '\n';
            }
            return true;
        }
        scanned = end - begin;
        if (!refill()) {
            if (m_failed || m_pos == m_len)
                return false;
            line = QByteArrayView(m_buf.constData() + m_pos, m_len - m_pos);
            m_lineOffset = m_base + m_pos;
            m_lineLength = line.size();
            m_pos = m_len;
            return true;
        }
    }
}

template bool LineReader::cut<false>(QByteArrayView &, bool &);
template bool LineReader::cut<true>(QByteArrayView &, bool &);

}  // namespace velmora
