#include "parallelparse.h"

#include "textutil.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <utility>

namespace velmora {

namespace {

// Large enough that handing a block over costs little beside converting it, small enough
// that it is still in a shared cache when a worker takes it.
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
// Blocks in flight per worker: one being converted, one waiting, so no worker idles while
// the scan fills the next.
constexpr int kBlocksPerThread = 2;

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

ParallelConversion::ParallelConversion(int threads, MakeConversion make, ValueRanges *ranges)
    : m_threads(std::max(threads, 1)), m_make(std::move(make)), m_ranges(ranges)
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
    // The conversions first, so a failure to make one leaves no thread behind.
    std::vector<std::unique_ptr<LineConversion>> conversions;
    for (int i = 0; i < m_threads; ++i)
        conversions.push_back(m_make());
    m_workers.reserve(std::size_t(m_threads));
    for (auto &c : conversions)
        m_workers.emplace_back([this, conversion = std::move(c)] { run(*conversion); });
}

void ParallelConversion::add(QByteArrayView line, double *target)
{
    if (!m_current) {
        if (m_workers.empty())
            start();
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_inFlight.empty() && m_inFlight.front()->done)
            retireOldest(lock);
        if (m_free.empty() && m_blocks.size() < std::size_t(m_threads * kBlocksPerThread + 1)) {
            m_blocks.push_back(std::make_unique<Block>());
            m_blocks.back()->text.reserve(kBlockBytes);
            m_free.push_back(m_blocks.back().get());
        }
        while (m_free.empty())
            retireOldest(lock);
        m_current = m_free.back();
        m_free.pop_back();
    }
    Block &b = *m_current;
    const qsizetype begin = qsizetype(b.text.size());
    b.text.insert(b.text.end(), line.data(), line.data() + line.size());
    b.lines.push_back(Line{begin, line.size(), target});
    if (b.text.size() >= kBlockBytes)
        submit();
}

void ParallelConversion::submit()
{
    Block *b = std::exchange(m_current, nullptr);
    if (!b)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        b->done = false;
        m_inFlight.push_back(b);
        m_queue.push_back(b);
    }
    m_work.notify_one();
}

void ParallelConversion::retireOldest(std::unique_lock<std::mutex> &lock)
{
    m_done.wait(lock, [this] { return m_inFlight.front()->done; });
    Block *b = m_inFlight.front();
    m_inFlight.pop_front();
    b->text.clear();
    b->lines.clear();
    m_free.push_back(b);
    if (b->failure)
        std::rethrow_exception(std::exchange(b->failure, nullptr));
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

void ParallelConversion::run(LineConversion &conversion)
{
    for (;;) {
        Block *b = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_work.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;  // the read has ended or failed: nobody waits for what is left
            b = m_queue.front();
            m_queue.pop_front();
        }
        try {
            const char *text = b->text.data();
            for (const Line &l : b->lines) {
                const QByteArrayView line(text + l.begin, l.length);
                if (l.target)
                    conversion.values(line, l.target);
                else
                    conversion.rangesOnly(line);
            }
            if (m_ranges)
                conversion.takeRanges(b->ranges);
        } catch (...) {
            b->failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            b->done = true;
        }
        m_done.notify_all();
    }
}

}  // namespace velmora
