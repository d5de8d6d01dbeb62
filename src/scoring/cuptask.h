#pragma once
// The day's racing task from a SeeYou CUP file: the waypoints, the first task line, its
// ObsZone= lines and its Options line.
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace velmora {

enum class ZoneKind {
    Line,       // start or finish: a line of lengthM, centred on the point, perpendicular to the leg
    Cylinder,   // within radiusM of the point
    FaiSector,  // turnpoint: 90° sector of radiusM, symmetric about the outer bisector of its legs
};

struct TaskPoint {
    QString name;
    double latDeg = 0;
    double lonDeg = 0;
    ZoneKind zone = ZoneKind::Cylinder;
    double radiusM = 500;   // cylinder and sector
    double lengthM = 0;     // line
};

struct Task {
    QString name;
    // Start, turnpoints, finish (takeoff and landing are not part of the course).
    std::vector<TaskPoint> points;
    // UTC seconds of day the start gate opens (Options NoStart=); none: open all day.
    std::optional<int> gateOpenS;
    // Through the points' centres, on the WGS84 ellipsoid.
    double distanceM() const;
    // Leg i runs from point i to point i + 1.
    double legM(int i) const;
};

struct CupRead {
    bool ok = false;
    Task task;
    QString error;     // one message naming the line, when !ok
    int errorLine = 0; // 1-based; 0 for the whole file
};

// Bounded: a file over kMaxCupBytes or a line over 4,096 bytes is refused.
inline constexpr qsizetype kMaxCupBytes = 4 * 1024 * 1024;
CupRead readCupTask(QByteArrayView text);
// The file at `path`, read at most kMaxCupBytes + 1 bytes; a file that cannot be read, or is not
// a regular file, is an error of line 0.
CupRead readCupFile(const QString &path);

}  // namespace velmora
