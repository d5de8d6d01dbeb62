#pragma once
// Turns the text of data lines into numbers on worker threads while the reading thread scans
// on. The scan stays one and in order: it cuts the lines, decides which are rows, appends them
// and tells the user as before; the workers only convert fields, a block of lines at a time,
// into the slots the scan has already given each row. A block is the lines of one buffer of
// the line reader, which reads on into another while the block is converted; only a few
// blocks per worker are in flight, so memory stays within a bounded block per thread
// whatever the file's size.
#include "linereader.h"
#include "reader.h"

#include <QByteArrayView>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

// Threads that convert besides the reading one: by default the machine's cores less the
// reading thread's, at most kMaxConversionThreads; 0 converts on the reading thread as a
// one-core machine does. setConversionThreads(-1) goes back to the default.
constexpr int kMaxConversionThreads = 8;
int conversionThreads();
void setConversionThreads(int threads);

// What a worker does with the lines of a block; each worker has its own, used by it alone.
class LineConversion {
public:
    virtual ~LineConversion() = default;
    // A row with values: its slots 0..20 from its line; false marks the row (a position
    // field that holds no number).
    virtual bool values(QByteArrayView line, double *target) = 0;
    // A row without values: only the ranges learn of it.
    virtual void rangesOnly(QByteArrayView line) = 0;
    // The ranges of the lines given since the last call into `block` (slots that saw no
    // value hold +inf as minimum and -inf as maximum); starts afresh.
    virtual void takeRanges(ValueRanges &block) = 0;
};

class ParallelConversion {
public:
    using MakeConversion = std::function<std::unique_ptr<LineConversion>()>;

    // `threads` workers (at least 1), started with the first line, each with a conversion from
    // `make` (called on this thread). When `ranges` is given, every block's ranges widen it,
    // in the order of the lines, as the lines' own would one after the other; the rows that
    // values() marks are appended to `marked` in the order of the lines.
    ParallelConversion(int threads, MakeConversion make, ValueRanges *ranges, std::vector<int> &marked);
    ~ParallelConversion();
    ParallelConversion(const ParallelConversion &) = delete;
    ParallelConversion &operator=(const ParallelConversion &) = delete;

    // The line last returned by `in`, of row `row`; `target` must stay where it is until finish().
    void values(const LineReader &in, QByteArrayView line, int row, double *target) { add(in, line, row, target); }
    void rangesOnly(const LineReader &in, QByteArrayView line) { add(in, line, 0, nullptr); }

    // Waits for every line given so far and widens the ranges by them. A failure of a worker
    // (out of memory) is thrown here.
    void finish();

private:
    struct Line {
        qsizetype begin;
        qsizetype length;
        int row;
        double *target;  // null: ranges only
    };
    struct Block {
        QByteArray text;  // the line reader's buffer, shared
        std::vector<Line> lines;
        ValueRanges ranges;
        std::vector<int> marked;
        bool done = false;
        std::exception_ptr failure;
    };

    void add(const LineReader &in, QByteArrayView line, int row, double *target);
    void submit();
    void start();
    void run(LineConversion &conversion);
    void convert(LineConversion &conversion, Block &b);
    // Takes the oldest block in flight once it is done: widens the ranges by it and keeps it
    // for reuse.
    void retireOldest(std::unique_lock<std::mutex> &lock);

    const int m_threads;  // asked for; m_workers.size() could be started
    MakeConversion m_make;
    ValueRanges *m_ranges;
    std::vector<int> &m_marked;
    Block *m_current = nullptr;  // being filled
    std::deque<Block *> m_inFlight;  // in the order of their lines, guarded by m_mutex
    std::deque<Block *> m_queue;     // not yet taken by a worker, guarded by m_mutex
    std::vector<std::unique_ptr<Block>> m_blocks;  // every block, owned here
    std::vector<Block *> m_free;
    std::vector<std::unique_ptr<LineConversion>> m_conversions;  // one per worker
    std::vector<std::thread> m_workers;
    bool m_started = false;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    int m_sleeping = 0;  // workers waiting for a block
    bool m_stop = false;
};

}  // namespace velmora
