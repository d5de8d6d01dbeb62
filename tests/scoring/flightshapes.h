#pragma once
// Generated glider flights for the scoring tests and benchmarks: a course of corners flown at a
// steady speed with circles in thermals and a little position noise, one fix a second, and the
// same fixes as an IGC file (positions as its B records hold them).
#include "fix.h"

#include <QByteArray>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

namespace shapes {

struct Course {
    std::vector<std::pair<double, double>> corners;  // lat, lon degrees
    double speedMs = 25;
    int thermalEveryS = 0;   // 0: no circling
    int thermalS = 60;       // seconds circling each time
    double thermalRadiusM = 90;
    double noiseM = 0;
    unsigned seed = 1;
    double startS = 36000;   // 10:00:00 UTC
    int intervalS = 1;       // seconds between fixes
};

inline std::vector<velmora::Fix> fly(const Course &c)
{
    std::mt19937 rng(c.seed);
    std::normal_distribution<double> noise(0, c.noiseM > 0 ? c.noiseM : 1);
    std::vector<velmora::Fix> fixes;
    double lat = c.corners.front().first, lon = c.corners.front().second;
    double t = c.startS;
    std::size_t next = 1;
    int sinceThermal = 0;
    auto push = [&](double la, double lo) {
        velmora::Fix f;
        f.latDeg = la;
        f.lonDeg = lo;
        if (c.noiseM > 0) {
            f.latDeg += noise(rng) / 111000;
            f.lonDeg += noise(rng) / (111000 * std::cos(la * M_PI / 180));
        }
        f.timeS = t;
        f.altM = 1000;
        if (std::lround(t - c.startS) % c.intervalS == 0)
            fixes.push_back(f);
        t += 1;
    };
    push(lat, lon);
    while (next < c.corners.size()) {
        const double mLat = 110540, mLon = 111320 * std::cos(lat * M_PI / 180);
        const double dy = (c.corners[next].first - lat) * mLat, dx = (c.corners[next].second - lon) * mLon;
        const double d = std::hypot(dx, dy);
        if (c.thermalEveryS > 0 && ++sinceThermal >= c.thermalEveryS) {
            sinceThermal = 0;
            for (int s = 1; s <= c.thermalS; ++s) {
                const double a = 2 * M_PI * s / 25.0;
                push(lat + c.thermalRadiusM * (std::cos(a) - 1) / mLat, lon + c.thermalRadiusM * std::sin(a) / mLon);
            }
        }
        if (d <= c.speedMs) {
            lat = c.corners[next].first;
            lon = c.corners[next].second;
            ++next;
        } else {
            lat += dy / d * c.speedMs / mLat;
            lon += dx / d * c.speedMs / mLon;
        }
        push(lat, lon);
    }
    return fixes;
}

// The fixes as an IGC file, and as the file's coordinates read back (degrees plus minutes / 60,
// the way IGC readers compute them).
inline QByteArray igcFile(std::vector<velmora::Fix> &fixes)
{
    QByteArray out = "AXXX001\r\nHFDTE010127\r\nHFDTMGPSDATUM:WGS84\r\n";
    char line[128];
    for (velmora::Fix &f : fixes) {
        auto part = [](double v, int degDigits, char pos, char neg, char *buf, double &back) {
            const double a = std::fabs(v);
            long deg = long(std::floor(a));
            long milli = std::lround((a - double(deg)) * 60000);
            if (milli >= 60000) {
                ++deg;
                milli -= 60000;
            }
            std::snprintf(buf, 40, "%0*ld%05ld%c", degDigits, deg, milli, v < 0 ? neg : pos);
            char minutes[48];
            std::snprintf(minutes, sizeof minutes, "%02ld.%03ld", milli / 1000, milli % 1000);
            back = double(deg) + std::strtod(minutes, nullptr) / 60;
            if (v < 0)
                back = -back;
        };
        char la[40], lo[40];
        part(f.latDeg, 2, 'N', 'S', la, f.latDeg);
        part(f.lonDeg, 3, 'E', 'W', lo, f.lonDeg);
        const long s = long(f.timeS) % 86400;  // NOLINT: whole seconds
        std::snprintf(line, sizeof line, "B%02ld%02ld%02ld%s%sA%05d%05d\r\n", s / 3600, s / 60 % 60, s % 60, la, lo,
                      int(f.altM), int(f.altM));
        out += line;
    }
    return out;
}

// A triangle of the given perimeter share for its shortest side, around (lat, lon), km.
inline std::vector<std::pair<double, double>> triangle(double lat, double lon, double sideKm, double shortShare)
{
    // Sides a (short), b = c: a = share * P, b = c = (1 - share) / 2 * P.
    const double p = sideKm;
    const double a = shortShare * p, b = (1 - shortShare) / 2 * p;
    const double h = std::sqrt(std::max(0.0, b * b - a * a / 4));
    const double mLat = 110.54, mLon = 111.32 * std::cos(lat * M_PI / 180);
    return {{lat, lon}, {lat, lon + a / mLon}, {lat + h / mLat, lon + a / 2 / mLon}, {lat, lon}};
}

}  // namespace shapes
