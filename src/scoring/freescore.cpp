// XContest free-distance scoring as igc-xc-score defines it: distances by the FCC formula in
// kilometres, each leg rounded to 10 m, the sum rounded again; free flight over up to 3
// turnpoints (start, 3 turnpoints and finish on the track, in time order), and triangles of 3
// points on the track whose closing (the nearest pair of fixes, one before the first point and
// one after the last) is at most 20 % of the perimeter, or 5 % for the "closed" multipliers;
// an FAI triangle has no side under 28 % of the perimeter. The score is the perimeter less the
// closing distance, times the multiplier.
//
// The optimum is found by best-first branch and bound over ranges of fix indices: a node gives
// each point a range of fixes; its bound is the sum of the greatest possible leg lengths between
// the bounding boxes of those ranges (upper bounds of the FCC formula that hold for any two
// points of two boxes, since its two coefficients are monotonic in latitude), less the least
// possible closing distance. Nodes whose bound cannot beat the best route found are dropped; the
// search ends when none is left, so the route is the optimum.
#include "geometry.h"
#include "scoring.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <queue>
#include <unordered_map>

namespace velmora {

namespace {

double round2(double km)
{
    return std::round(km * 100) / 100;
}

// The FCC coefficients from c = cos(mean latitude), as xcDistanceKm computes them.
double k1Of(double c)
{
    const double c2 = 2 * c * c - 1;
    const double c4 = 2 * c2 * c2 - 1;
    return 111.13209 - 0.566605 * c2 + 0.00120 * c4;
}

double k2Of(double c)
{
    const double c2 = 2 * c * c - 1;
    const double c3 = c * (2 * c2 - 1);
    const double c5 = 2 * c2 * c3 - c;
    return std::max(0.0, 111.41513 * c - 0.09455 * c3 + 0.00012 * c5);
}

// A latitude with the cosine and sine of its half, so that the cosine of the mean of two
// latitudes is a product, cos(a/2 + b/2), without a call to cos.
struct Lat {
    double deg = 0, ch = 1, sh = 0;
    static Lat of(double deg)
    {
        const double h = deg / (180 / M_PI) / 2;
        return {deg, std::cos(h), std::sin(h)};
    }
};

double cosMean(const Lat &a, const Lat &b)
{
    return a.ch * b.ch - a.sh * b.sh;
}

struct Box {
    Lat latMin{HUGE_VAL, 1, 0}, latMax{-HUGE_VAL, 1, 0};
    double lonMin = HUGE_VAL, lonMax = -HUGE_VAL;
    void add(const Box &o)
    {
        if (o.latMin.deg < latMin.deg)
            latMin = o.latMin;
        if (o.latMax.deg > latMax.deg)
            latMax = o.latMax;
        lonMin = std::min(lonMin, o.lonMin);
        lonMax = std::max(lonMax, o.lonMax);
    }
    bool empty() const { return latMin.deg > latMax.deg; }
};

// k1 grows and k2 shrinks with |mean latitude| (from 0 to 90°): over the mean latitudes of two
// boxes each takes its extremes at the ends of that range (k2 at the equator when it holds it).
// c is cos(mean latitude), falling as |mean latitude| grows.
void cosineRange(const Box &a, const Box &b, double &cMin, double &cMax)
{
    const double cLo = cosMean(a.latMin, b.latMin), cHi = cosMean(a.latMax, b.latMax);
    cMin = std::min(cLo, cHi);
    const bool equator = a.latMin.deg + b.latMin.deg <= 0 && a.latMax.deg + b.latMax.deg >= 0;
    cMax = equator ? 1 : std::max(cLo, cHi);
}

// No two points of a and b are farther apart (km).
double farthestKm(const Box &a, const Box &b)
{
    const double dlat = std::max(a.latMax.deg - b.latMin.deg, b.latMax.deg - a.latMin.deg);
    const double dlon = std::max(a.lonMax - b.lonMin, b.lonMax - a.lonMin);
    if (dlat == 0 && dlon == 0)
        return 0;
    double cMin, cMax;
    cosineRange(a, b, cMin, cMax);
    const double x = k1Of(cMin) * dlat, y = k2Of(cMax) * dlon;
    return std::sqrt(x * x + y * y) * (1 + 1e-12);
}

// No two points of a and b are nearer (km).
double nearestKm(const Box &a, const Box &b)
{
    const double dlat = std::max({0.0, a.latMin.deg - b.latMax.deg, b.latMin.deg - a.latMax.deg});
    const double dlon = std::max({0.0, a.lonMin - b.lonMax, b.lonMin - a.lonMax});
    if (dlat == 0 && dlon == 0)
        return 0;
    double cMin, cMax;
    cosineRange(a, b, cMin, cMax);
    const double x = k1Of(cMax) * dlat, y = k2Of(cMin) * dlon;
    return std::sqrt(x * x + y * y) * (1 - 1e-12);
}

class Flight {
public:
    explicit Flight(const std::vector<Fix> &fixes) : m_fixes(fixes), m_n(int(fixes.size()))
    {
        m_size = 1;
        while (m_size < m_n)
            m_size <<= 1;
        m_tree.assign(std::size_t(2 * m_size), Box());
        m_lat.reserve(fixes.size());
        for (int i = 0; i < m_n; ++i) {
            Box &b = m_tree[std::size_t(m_size + i)];
            m_lat.push_back(Lat::of(fixes[std::size_t(i)].latDeg));
            b.latMin = b.latMax = m_lat.back();
            b.lonMin = b.lonMax = fixes[std::size_t(i)].lonDeg;
        }
        for (int i = m_size - 1; i >= 1; --i) {
            m_tree[std::size_t(i)] = m_tree[std::size_t(2 * i)];
            m_tree[std::size_t(i)].add(m_tree[std::size_t(2 * i + 1)]);
        }
    }

    const Box &leaf(int i) const { return m_tree[std::size_t(m_size + i)]; }
    const std::vector<Box> &tree() const { return m_tree; }
    int treeSize() const { return m_size; }

    int size() const { return m_n; }
    const Fix &fix(int i) const { return m_fixes[std::size_t(i)]; }

    // xcDistanceKm, with the cosine of the mean latitude from the half angles.
    double km(int i, int j) const
    {
        const Lat &la = m_lat[std::size_t(i)], &lb = m_lat[std::size_t(j)];
        const double c = cosMean(la, lb);
        const double df = lb.deg - la.deg;
        const double dg = fix(j).lonDeg - fix(i).lonDeg;
        const double x = k1Of(c) * df, y = k2Of(c) * dg;
        return std::sqrt(x * x + y * y);
    }

    Box box(int from, int to) const
    {
        Box b;
        for (int l = from + m_size, r = to + m_size + 1; l < r; l >>= 1, r >>= 1) {
            if (l & 1)
                b.add(m_tree[std::size_t(l++)]);
            if (r & 1)
                b.add(m_tree[std::size_t(--r)]);
        }
        return b;
    }

    // The least distance (km) between a fix of [0, p1] and one of [p2, n - 1], by a search over
    // pairs of tree nodes nearest first, to within its rounding to 10 m: round2() of it is exact.
    double closing(int p1, int p2)
    {
        const std::uint64_t key = (std::uint64_t(std::uint32_t(p1)) << 32) | std::uint32_t(p2);
        const auto it = m_closing.find(key);
        if (it != m_closing.end())
            return it->second;
        int i = 0, j = 0;
        const double d = closingPair(p1, p2, i, j);
        m_closing.emplace(key, d);
        return d;
    }

    // As closing(), with the pair found.
    // A lower bound of closing(), from a short search (for the bounds of the search).
    double closingAtLeast(int p1, int p2)
    {
        const std::uint64_t key = (std::uint64_t(std::uint32_t(p1)) << 32) | std::uint32_t(p2);
        const auto it = m_closing.find(key);
        if (it != m_closing.end())
            return it->second;
        int i = 0, j = 0;
        bool exact = true;
        const double d = closingPair(p1, p2, i, j, 64, &exact);
        if (exact)
            m_closing.emplace(key, d);
        return d;
    }

    // As closing(), with the pair found. With `budget` pairs of nodes opened at most, the least
    // distance the search could still find (a lower bound), and *exact false, if it ran out.
    double closingPair(int p1, int p2, int &in, int &out, long budget = -1, bool *exact = nullptr) const
    {
        double best = km(p1, p2);
        in = p1;
        out = p2;
        std::vector<int> as, bs;
        canonical(0, p1, as);
        canonical(p2, m_n - 1, bs);
        // Nearest first; among equals (overlapping boxes are all 0 apart) the smallest nodes, so
        // that the search reaches fixes, and a near pair, at once.
        struct Pair {
            double lb;
            int a, b;
            bool operator<(const Pair &o) const
            {
                if (lb != o.lb)
                    return lb > o.lb;
                return std::min(a, b) < std::min(o.a, o.b);
            }
        };
        std::priority_queue<Pair> heap;
        for (int a : as)
            for (int b : bs)
                pushPair(heap, a, b, best);
        while (!heap.empty()) {
            const Pair p = heap.top();
            heap.pop();
            // Every pair left is at least p.lb apart: once that rounds as the best found does,
            // the rounded closing (all the rules use) is known.
            if (p.lb >= best || round2(p.lb) == round2(best))
                break;
            if (budget >= 0 && budget-- == 0) {
                if (exact)
                    *exact = false;
                return p.lb;
            }
            const bool leafA = p.a >= m_size, leafB = p.b >= m_size;
            if (leafA && leafB) {
                const double d = km(p.a - m_size, p.b - m_size);
                if (d < best) {
                    best = d;
                    in = p.a - m_size;
                    out = p.b - m_size;
                }
                continue;
            }
            if (!leafA && (leafB || level(p.a) <= level(p.b))) {
                pushPair(heap, 2 * p.a, p.b, best);
                pushPair(heap, 2 * p.a + 1, p.b, best);
            } else {
                pushPair(heap, p.a, 2 * p.b, best);
                pushPair(heap, p.a, 2 * p.b + 1, best);
            }
        }
        return best;
    }

private:
    static int level(int node) { return std::bit_width(unsigned(node)); }

    template <class Heap>
    void pushPair(Heap &heap, int a, int b, double best) const
    {
        const Box &ba = m_tree[std::size_t(a)], &bb = m_tree[std::size_t(b)];
        if (ba.empty() || bb.empty())
            return;
        const double lb = nearestKm(ba, bb);
        if (lb < best)
            heap.push({lb, a, b});
    }

    void canonical(int from, int to, std::vector<int> &nodes) const
    {
        for (int l = from + m_size, r = to + m_size + 1; l < r; l >>= 1, r >>= 1) {
            if (l & 1)
                nodes.push_back(l++);
            if (r & 1)
                nodes.push_back(--r);
        }
    }

    const std::vector<Fix> &m_fixes;
    int m_n = 0;
    int m_size = 1;
    std::vector<Box> m_tree;
    std::vector<Lat> m_lat;
    std::unordered_map<std::uint64_t, double> m_closing;
};

struct Range {
    int from, to;
    int count() const { return to - from + 1; }
};

template <int K>
struct Node {
    std::array<Range, K> r;
    double bound = 0;
    bool operator<(const Node &o) const { return bound < o.bound; }
};

// Clips each range to what the order of the points allows (strict[j]: point j comes after
// point j - 1, not at the same fix). False when no assignment is left.
template <int K>
bool normalise(std::array<Range, K> &r, const std::array<int, K> &strict)
{
    for (int j = 1; j < K; ++j)
        r[j].from = std::max(r[j].from, r[j - 1].from + strict[j]);
    for (int j = K - 2; j >= 0; --j)
        r[j].to = std::min(r[j].to, r[j + 1].to - strict[j + 1]);
    for (int j = 0; j < K; ++j)
        if (r[j].from > r[j].to)
            return false;
    return true;
}

// One fix of each range, in order: the middles where they allow it.
template <int K>
std::array<int, K> pick(const std::array<Range, K> &r, const std::array<int, K> &strict)
{
    std::array<int, K> p;
    for (int j = 0; j < K; ++j) {
        p[j] = r[j].from + (r[j].to - r[j].from) / 2;
        if (j > 0)
            p[j] = std::max(p[j], p[j - 1] + strict[j]);
    }
    for (int j = K - 1; j >= 0; --j) {
        if (j < K - 1)
            p[j] = std::min(p[j], p[j + 1] - strict[j + 1]);
        p[j] = std::max(p[j], r[j].from);
    }
    return p;
}

struct Best {
    double score = 0;
    int kind = 0;  // 0 free flight, 1 flat, 2 FAI, 3 closed flat, 4 closed FAI
    std::array<int, 5> points{0, 0, 0, 0, 0};
    double distance = 0;
    double closing = 0;
    bool found = false;
};

struct Variant {
    double multiplier;
    double closingShare;
    bool fai;
};
// XContest's triangles, as kinds 1 to 4.
constexpr Variant kTriangles[] = {{1.2, 0.2, false}, {1.4, 0.2, true}, {1.4, 0.05, false}, {1.6, 0.05, true}};

template <int K, class Bound, class Score, class Branch>
bool search(const Flight &flight, const std::array<int, K> &strict, long long maxNodes, long long &nodes, Best &best,
            Bound bound, Score score, Branch chooseRange)
{
    std::priority_queue<Node<K>> queue;
    Node<K> root;
    for (Range &r : root.r)
        r = {0, flight.size() - 1};
    if (!normalise<K>(root.r, strict))
        return true;
    root.bound = bound(root.r);
    score(root.r);
    queue.push(root);
    while (!queue.empty()) {
        const Node<K> node = queue.top();
        queue.pop();
        if (node.bound <= best.score)
            return true;
        if (++nodes > maxNodes)
            return false;
        const int j = chooseRange(node.r);
        if (j < 0)
            continue;  // every range one fix: scored already
        const Range &r = node.r[std::size_t(j)];
        const int mid = r.from + (r.to - r.from) / 2;
        for (const Range half : {Range{r.from, mid}, Range{mid + 1, r.to}}) {
            Node<K> child = node;
            child.r[std::size_t(j)] = half;
            if (!normalise<K>(child.r, strict))
                continue;
            child.bound = bound(child.r);
            if (child.bound <= best.score)
                continue;
            score(child.r);
            if (child.bound > best.score)
                queue.push(child);
        }
    }
    return true;
}

template <int K>
int widestRange(const Flight &flight, const std::array<Range, K> &r)
{
    int best = -1;
    double widest = -1;
    for (int j = 0; j < K; ++j) {
        if (r[std::size_t(j)].count() < 2)
            continue;
        const Box b = flight.box(r[std::size_t(j)].from, r[std::size_t(j)].to);
        const double w = (b.latMax.deg - b.latMin.deg) + (b.lonMax - b.lonMin) * cosMean(b.latMin, b.latMin);
        if (w > widest) {
            widest = w;
            best = j;
        }
    }
    return best;
}

// The best free flight, exactly: f_k(i), the longest path of k legs (each rounded) that ends
// at fix i, is the best f_{k-1}(j) + leg(j, i) over the fixes j before i. Each maximum is a
// search of a tree over j whose nodes hold the largest f_{k-1} below them and their bounding
// box: a node whose largest f_{k-1} plus its farthest possible leg to i cannot beat the best j
// found is not opened.
class FreeFlight {
public:
    explicit FreeFlight(const Flight &flight) : m_flight(flight), m_n(flight.size())
    {
        m_size = 1;
        while (m_size < m_n)
            m_size <<= 1;
        m_maxPrev.assign(std::size_t(2 * m_size), -HUGE_VAL);
    }

    void solve(Best &best)
    {
        // strict: whether leg k's two points must be different fixes.
        const int strict[4] = {0, 1, 1, 0};
        std::vector<double> prev(std::size_t(m_n), 0.0);
        std::vector<double> cur(std::size_t(m_n), 0.0);
        std::vector<std::vector<int>> from(4, std::vector<int>(std::size_t(m_n), -1));
        for (int k = 0; k < 4; ++k) {
            setPrevious(prev);
            int hint = -1;
            for (int i = 0; i < m_n; ++i) {
                const int last = i - strict[k];
                double value = -HUGE_VAL;
                int arg = -1;
                if (last >= 0) {
                    // The hint (the best j of the fix before) starts the search with a good value.
                    for (int j : {hint, last}) {
                        if (j >= 0 && j <= last && prev[std::size_t(j)] > -HUGE_VAL) {
                            const double v = prev[std::size_t(j)] + round2(m_flight.km(j, i));
                            if (v > value) {
                                value = v;
                                arg = j;
                            }
                        }
                    }
                    descend(1, 0, m_size - 1, last, i, value, arg);
                }
                cur[std::size_t(i)] = value;
                from[std::size_t(k)][std::size_t(i)] = arg;
                hint = arg;
            }
            prev.swap(cur);
        }
        int end = -1;
        double top = -HUGE_VAL;
        for (int i = 0; i < m_n; ++i)
            if (prev[std::size_t(i)] > top) {
                top = prev[std::size_t(i)];
                end = i;
            }
        if (end < 0)
            return;
        std::array<int, 5> p;
        p[4] = end;
        for (int k = 3; k >= 0; --k)
            p[std::size_t(k)] = from[std::size_t(k)][std::size_t(p[std::size_t(k) + 1])];
        const double d = round2(top);
        if (!best.found || d > best.score)
            best = {d, 0, p, d, 0, true};
    }

private:
    void setPrevious(const std::vector<double> &prev)
    {
        std::fill(m_maxPrev.begin(), m_maxPrev.end(), -HUGE_VAL);
        for (int i = 0; i < m_n; ++i)
            m_maxPrev[std::size_t(m_size + i)] = prev[std::size_t(i)];
        for (int i = m_size - 1; i >= 1; --i)
            m_maxPrev[std::size_t(i)] = std::max(m_maxPrev[std::size_t(2 * i)], m_maxPrev[std::size_t(2 * i + 1)]);
    }

    double upper(int node, int i) const
    {
        return m_maxPrev[std::size_t(node)] + round2(farthestKm(m_flight.tree()[std::size_t(node)], m_flight.leaf(i)));
    }

    // Node `node` covers [lo, hi]; j runs over [0, last].
    void descend(int node, int lo, int hi, int last, int i, double &value, int &arg) const
    {
        if (lo > last || m_maxPrev[std::size_t(node)] == -HUGE_VAL)
            return;
        if (hi - lo < 8) {
            for (int j = lo; j <= std::min(hi, last); ++j) {
                const double p = m_maxPrev[std::size_t(m_size + j)];
                if (p == -HUGE_VAL)
                    continue;
                const double v = p + round2(m_flight.km(j, i));
                if (v > value) {
                    value = v;
                    arg = j;
                }
            }
            return;
        }
        const int mid = lo + (hi - lo) / 2;
        const int left = 2 * node, right = 2 * node + 1;
        const double ul = upper(left, i), ur = mid + 1 <= last ? upper(right, i) : -HUGE_VAL;
        if (ur > ul) {
            if (ur > value)
                descend(right, mid + 1, hi, last, i, value, arg);
            if (ul > value)
                descend(left, lo, mid, last, i, value, arg);
        } else {
            if (ul > value)
                descend(left, lo, mid, last, i, value, arg);
            if (ur > value)
                descend(right, mid + 1, hi, last, i, value, arg);
        }
    }

    const Flight &m_flight;
    int m_n = 0;
    int m_size = 1;
    std::vector<double> m_maxPrev;
};

}  // namespace

ScoreResult scoreFree(const Track &track, long long maxNodes)
{
    ScoreResult result;
    result.rules = ScoreRules::XContest;
    result.utc = track.utc;
    result.date = track.date;
    const std::vector<Fix> fixes = plausibleFixes(track.fixes);
    if (fixes.size() < 2) {
        result.status = ScoreStatus::NoPositionData;
        return result;
    }
    result.status = ScoreStatus::Scored;
    result.type = "free flight";
    result.multiplier = 1;
    Flight flight(fixes);
    Best best;
    long long nodes = 0;
    bool optimal = true;

    // A good route to start from: the free-flight optimum over every 16th fix (its points are
    // fixes of the flight, so its score is one the flight reaches). Triangles are searched
    // next: on most flights one beats any free flight, whose search then ends at once.
    if (flight.size() > 64) {
        constexpr int kStep = 16;
        std::vector<Fix> sparse;
        for (int i = 0; i < flight.size(); i += kStep)
            sparse.push_back(flight.fix(i));
        const Flight coarse(sparse);
        Best seed;
        FreeFlight(coarse).solve(seed);
        if (seed.found) {
            std::array<int, 5> p;
            for (int j = 0; j < 5; ++j)
                p[std::size_t(j)] = seed.points[std::size_t(j)] * kStep;
            double d = 0;
            for (int j = 0; j < 4; ++j)
                d += round2(flight.km(p[std::size_t(j)], p[std::size_t(j) + 1]));
            d = round2(d);
            best = {d, 0, p, d, 0, true};
        }
    }
    // Triangles: a < b < c, the closing before a and after c.
    if (flight.size() >= 3) {
        const std::array<int, 3> strict{0, 1, 1};
        auto bound = [&](const std::array<Range, 3> &r) {
            const Box b0 = flight.box(r[0].from, r[0].to), b1 = flight.box(r[1].from, r[1].to),
                      b2 = flight.box(r[2].from, r[2].to);
            const double l0 = round2(farthestKm(b0, b1)), l1 = round2(farthestKm(b1, b2)), l2 = round2(farthestKm(b2, b0));
            const double perimeter = round2(l0 + l1 + l2);
            const double fai = std::min(perimeter, std::min({l0, l1, l2}) / 0.28 + 1e-9);
            const double closing = r[0].to < r[2].from ? round2(flight.closingAtLeast(r[0].to, r[2].from)) : 0;
            double bestBound = 0;
            for (const Variant &v : kTriangles) {
                const double d = v.fai ? fai : perimeter;
                if (closing > round2(std::max(0.0, d * v.closingShare)) + 1e-9)
                    continue;
                bestBound = std::max(bestBound, (d - closing) * v.multiplier * (1 + 1e-12) + 1e-9);
            }
            return bestBound;
        };
        auto score = [&](const std::array<Range, 3> &r) {
            const std::array<int, 3> p = pick<3>(r, strict);
            const double l0 = round2(flight.km(p[0], p[1])), l1 = round2(flight.km(p[1], p[2])),
                         l2 = round2(flight.km(p[2], p[0]));
            const double perimeter = round2(l0 + l1 + l2);
            if (perimeter * 1.6 <= best.score)
                return;
            const bool fai = !(l0 < 0.28 * perimeter || l1 < 0.28 * perimeter || l2 < 0.28 * perimeter);
            double closing = -1;
            for (int kind = 1; kind <= 4; ++kind) {
                const Variant &v = kTriangles[kind - 1];
                if (v.fai && !fai)
                    continue;
                if (perimeter * v.multiplier <= best.score)
                    continue;
                if (closing < 0) {
                    // The exact closing only where even the least possible one leaves a score
                    // that could beat the best.
                    const double least = round2(flight.closingAtLeast(p[0], p[2]));
                    if (round2((perimeter - least) * 1.6) <= best.score)
                        return;
                    closing = round2(flight.closing(p[0], p[2]));
                }
                if (closing > round2(std::max(0.0, perimeter * v.closingShare)))
                    continue;
                const double s = round2((perimeter - closing) * v.multiplier);
                if (s > best.score)
                    best = {s, kind, {p[0], p[1], p[2], 0, 0}, perimeter, closing, true};
            }
        };
        optimal = search<3>(flight, strict, maxNodes, nodes, best, bound, score,
                            [&](const std::array<Range, 3> &r) { return widestRange<3>(flight, r); });
    }
    // Free flight: start <= tp1 < tp2 < tp3 <= finish. Branch and bound is fastest where the
    // best route is clear-cut; where many routes come within the 10 m rounding of one another (a
    // straight glide offers its every fix as a turnpoint) it stops after kFreeFlightNodes nodes,
    // and dynamic programming, whose work does not grow with such ties, gives the optimum.
    if (flight.size() >= 3) {
        constexpr long long kFreeFlightNodes = 400'000;
        const std::array<int, 5> strict{0, 0, 1, 1, 0};
        auto bound = [&](const std::array<Range, 5> &r) {
            std::array<Box, 5> b;
            for (int j = 0; j < 5; ++j)
                b[std::size_t(j)] = flight.box(r[std::size_t(j)].from, r[std::size_t(j)].to);
            double d = 0;
            for (int j = 0; j < 4; ++j)
                d += round2(farthestKm(b[std::size_t(j)], b[std::size_t(j) + 1]));
            return round2(d);
        };
        auto score = [&](const std::array<Range, 5> &r) {
            const std::array<int, 5> p = pick<5>(r, strict);
            double d = 0;
            for (int j = 0; j < 4; ++j)
                d += round2(flight.km(p[std::size_t(j)], p[std::size_t(j) + 1]));
            d = round2(d);
            if (d > best.score || !best.found)
                best = {d, 0, p, d, 0, true};
        };
        long long freeNodes = 0;
        const bool done = search<5>(flight, strict, std::min(maxNodes, kFreeFlightNodes), freeNodes, best, bound, score,
                                    [&](const std::array<Range, 5> &r) { return widestRange<5>(flight, r); });
        nodes += freeNodes;
        if (!done) {
            FreeFlight ff(flight);
            ff.solve(best);
        }
    }
    result.optimal = optimal;

    auto routePoint = [&](int i) {
        const Fix &f = flight.fix(i);
        return RoutePoint{f.latDeg, f.lonDeg, f.timeS};
    };
    auto leg = [&](int i, int j, double endS) {
        return ScoreLeg{round2(flight.km(i, j)) * 1000, flight.fix(i).timeS, endS};
    };
    result.points = best.score;
    result.distanceM = best.distance * 1000;
    if (!best.found)
        return result;
    if (best.kind == 0) {
        for (int j = 0; j < 5; ++j)
            result.route.push_back(routePoint(best.points[std::size_t(j)]));
        for (int j = 0; j < 4; ++j)
            result.legs.push_back(leg(best.points[std::size_t(j)], best.points[std::size_t(j) + 1],
                                      flight.fix(best.points[std::size_t(j) + 1]).timeS));
        return result;
    }
    const Variant &v = kTriangles[best.kind - 1];
    result.type = v.fai ? "FAI triangle" : "flat triangle";
    result.closed = v.closingShare < 0.2;
    result.multiplier = v.multiplier;
    result.closingM = best.closing * 1000;
    // The closing pair: the nearest fixes before the first point and after the last.
    const int a = best.points[0], b = best.points[1], c = best.points[2];
    int in = a, out = c;
    flight.closingPair(a, c, in, out);
    result.route = {routePoint(in), routePoint(a), routePoint(b), routePoint(c), routePoint(out)};
    result.legs = {leg(a, b, flight.fix(b).timeS), leg(b, c, flight.fix(c).timeS), leg(c, a, flight.fix(out).timeS)};
    return result;
}

}  // namespace velmora
