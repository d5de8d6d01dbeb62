#include "parallelparse.h"

#include "textutil.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

namespace velmora {

namespace {

// Blocks in flight per worker: one being converted, one waiting, so no worker idles while
// the scan fills the next.
constexpr std::size_t kBlocksPerThread = 2;
// Lines a block holds at most: a buffer of very short lines is handed on in several blocks,
// so what a block keeps of its lines stays small whatever the line length.
constexpr std::size_t kMaxBlockLines = std::size_t(1) << 14;

std::atomic<int> s_threads{-1};

}  // namespace

int conversionThreads()
{
    const int chosen = s_threads.load(std::memory_order_relaxed);
    if (chosen >= 0)
        return chosen;
    return std::clamp(QThread::idealThreadCount() - 1, 0, kMaxConversionThreads);
}

void setConversionThreads(int threads)
{
    s_threads.store(threads < 0 ? -1 : std::min(threads, kMaxConversionThreads), std::memory_order_relaxed);
}

ParallelConversion::ParallelConversion(int threads, MakeConversion make, ValueRanges *ranges,
                                       std::vector<int> &marked)
    : m_threads(std::max(threads, 1)), m_make(std::move(make)), m_ranges(ranges), m_marked(marked)
{
}

ParallelConversion::~ParallelConversion()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    for (std::thread &t : m_workers)
        t.join();
}

void ParallelConversion::start()
{
    m_started = true;
    // The conversions first, so a failure to make one leaves no thread behind.
    std::vector<std::unique_ptr<LineConversion>> conversions;
    for (int i = 0; i < m_threads; ++i)
        conversions.push_back(m_make());
    m_workers.reserve(std::size_t(m_threads));
    for (auto &c : conversions) {
        try {
            m_workers.emplace_back([this, conversion = c.get()] { run(*conversion); });
        } catch (const std::system_error &) {
            break;  // no room for another thread (a limit on memory or threads): fewer will do
        }
        m_conversions.push_back(std::move(c));
    }
    // Not even one: the blocks are converted here, as they are handed over.
    if (m_workers.empty())
        m_conversions.push_back(std::move(conversions.back()));
}

void ParallelConversion::add(const LineReader &in, QByteArrayView line, int row, double *target)
{
    // A line of another buffer than the block's starts the next block.
    if (m_current && (m_current->lines.size() == kMaxBlockLines || line.data() < m_current->text.constData()
                      || line.data() + line.size() > m_current->text.constData() + m_current->text.size()))
        submit();
    if (!m_current) {
        if (!m_started)
            start();
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_inFlight.empty() && m_inFlight.front()->done)
            retireOldest(lock);
        if (m_free.empty() && m_blocks.size() < m_workers.size() * kBlocksPerThread + 1) {
            m_blocks.push_back(std::make_unique<Block>());
            m_free.push_back(m_blocks.back().get());
        }
        while (m_free.empty())
            retireOldest(lock);
        m_current = m_free.back();
        m_free.pop_back();
        m_current->text = in.buffer();
    }
    m_current->lines.push_back(Line{line.data() - m_current->text.constData(), line.size(), row, target});
}

void ParallelConversion::submit()
{
    Block *b = std::exchange(m_current, nullptr);
    if (!b)
        return;
    if (m_workers.empty()) {
        convert(*m_conversions.front(), *b);
        b->done = true;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inFlight.push_back(b);
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        b->done = false;
        m_inFlight.push_back(b);
        m_queue.push_back(b);
        // A worker that is busy takes the block when it is done with its own; waking one that
        // sleeps costs more than most blocks do, so only as many as there are blocks waiting.
        wake = m_queue.size() > m_workers.size() - std::size_t(m_sleeping);
    }
    if (wake)
        m_work.notify_one();
}

void ParallelConversion::retireOldest(std::unique_lock<std::mutex> &lock)
{
    m_done.wait(lock, [this] { return m_inFlight.front()->done; });
    Block *b = m_inFlight.front();
    m_inFlight.pop_front();
    // Given back here, on the reading thread, so the line reader sees the buffer free again.
    b->text = QByteArray();
    b->lines.clear();
    m_free.push_back(b);
    if (b->failure) {
        b->marked.clear();
        std::rethrow_exception(std::exchange(b->failure, nullptr));
    }
    m_marked.insert(m_marked.end(), b->marked.begin(), b->marked.end());
    b->marked.clear();
    if (m_ranges) {
        const std::size_t n = std::min(b->ranges.min.size(), m_ranges->min.size());
        for (std::size_t c = 1; c < n; ++c) {
            m_ranges->min[c] = Min(m_ranges->min[c], b->ranges.min[c]);
            m_ranges->max[c] = Max(m_ranges->max[c], b->ranges.max[c]);
        }
    }
}

void ParallelConversion::finish()
{
    submit();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_inFlight.empty())
        retireOldest(lock);
}

void ParallelConversion::convert(LineConversion &conversion, Block &b)
{
    try {
        const char *text = b.text.constData();
        for (const Line &l : b.lines) {
            const QByteArrayView line(text + l.begin, l.length);
            if (!l.target)
                conversion.rangesOnly(line);
            else if (!conversion.values(line, l.target))
                b.marked.push_back(l.row);
        }
        if (m_ranges)
            conversion.takeRanges(b.ranges);
    } catch (...) {
        b.failure = std::current_exception();
    }
}

void ParallelConversion::run(LineConversion &conversion)
{
    for (;;) {
        Block *b = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_stop && m_queue.empty()) {
                ++m_sleeping;
                m_work.wait(lock);
                --m_sleeping;
            }
            if (m_stop)
                return;  // the read has ended or failed: nobody waits for what is left
            b = m_queue.front();
            m_queue.pop_front();
        }
        convert(conversion, *b);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            b->done = true;
        }
        m_done.notify_all();
    }
}

}  // namespace velmora
