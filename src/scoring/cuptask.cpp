#include "cuptask.h"

#include "geometry.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

constexpr qsizetype kMaxLineBytes = 4096;
constexpr double kMaxRadiusM = 500'000;

struct Failure {
    int line = 0;
    QString text;
};

// One CSV record: commas outside double quotes separate fields; "" inside quotes is a quote.
bool splitFields(QByteArrayView line, QList<QByteArray> &fields)
{
    fields.clear();
    QByteArray field;
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"' && field.trimmed().isEmpty() && !wasQuoted) {
            field.clear();
            quoted = true;
            wasQuoted = true;
        } else if (c == ',') {
            fields.append(wasQuoted ? field : field.trimmed());
            field.clear();
            wasQuoted = false;
        } else if (!wasQuoted) {
            field += c;
        } else if (c != ' ' && c != '\t') {
            return false;  // text after a closing quote
        }
    }
    if (quoted)
        return false;
    fields.append(wasQuoted ? field : field.trimmed());
    return true;
}

// "DDMM.mmmN" (latitude) or "DDDMM.mmmE" (longitude).
bool parseCoordinate(QByteArrayView text, int degreeDigits, char positive, char negative, double limit, double &out)
{
    if (text.size() < degreeDigits + 3)
        return false;
    const char hemisphere = char(std::toupper(static_cast<unsigned char>(text.back())));
    if (hemisphere != positive && hemisphere != negative)
        return false;
    const QByteArrayView number = text.first(text.size() - 1);
    for (qsizetype i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (!(c >= '0' && c <= '9') && !(c == '.' && i >= degreeDigits + 2))
            return false;
    }
    if (number.size() > degreeDigits + 2 && number[degreeDigits + 2] != '.')
        return false;
    bool okDegrees = false, okMinutes = false;
    const int degrees = number.first(degreeDigits).toInt(&okDegrees);
    const double minutes = number.sliced(degreeDigits).toDouble(&okMinutes);
    if (!okDegrees || !okMinutes || minutes >= 60)
        return false;
    out = degrees + minutes / 60;
    if (out > limit)
        return false;
    if (hemisphere == negative)
        out = -out;
    return true;
}

// "400m", "5km", "2.5nm", "3ml", "1000ft", a bare number in metres.
bool parseLength(QByteArrayView text, double &metres)
{
    struct Unit {
        const char *suffix;
        double metres;
    };
    static const Unit units[] = {{"km", 1000}, {"nm", 1852}, {"ml", 1609.344}, {"ft", 0.3048}, {"m", 1}};
    QByteArray t = text.trimmed().toByteArray().toLower();
    double factor = 1;
    for (const Unit &u : units) {
        if (t.endsWith(u.suffix)) {
            t.chop(qsizetype(std::strlen(u.suffix)));
            factor = u.metres;
            break;
        }
    }
    bool ok = false;
    const double v = t.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    metres = v * factor;
    return true;
}

// "HH:MM:SS" or "HH:MM".
bool parseClock(QByteArrayView text, int &seconds)
{
    const QList<QByteArray> parts = text.trimmed().toByteArray().split(':');
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    int v[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok || v[i] < 0 || parts[i].size() > 2)
            return false;
    }
    if (v[0] > 23 || v[1] > 59 || v[2] > 59)
        return false;
    seconds = v[0] * 3600 + v[1] * 60 + v[2];
    return true;
}

bool decodeName(const QByteArray &bytes, QString &name)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    name = utf8.decode(bytes);
    return !utf8.hasError();
}

struct ZoneLine {
    int lineNumber = 0;
    QHash<QByteArray, QByteArray> values;  // key lower case
};

bool applyZone(const ZoneLine &z, int index, int count, TaskPoint &point, Failure &fail)
{
    auto failWith = [&](const QString &why) {
        fail = {z.lineNumber, why};
        return false;
    };
    const bool isEnd = index == 0 || index == count - 1;
    int style = 1;
    if (z.values.contains("style")) {
        bool ok = false;
        style = z.values.value("style").toInt(&ok);
        if (!ok || style < 0 || style > 4)
            return failWith(QStringLiteral("unknown zone style \"%1\" (0 to 4 are known).")
                                .arg(QString::fromLatin1(z.values.value("style"))));
    }
    auto number = [&](const char *key, double fallback, double &out) {
        out = fallback;
        if (!z.values.contains(key))
            return true;
        bool ok = false;
        out = z.values.value(key).trimmed().toDouble(&ok);
        return ok && std::isfinite(out);
    };
    double a1 = 180, a2 = 0, r2 = 0;
    if (!number("a1", 180, a1) || !number("a2", 0, a2))
        return failWith(QStringLiteral("an angle is not a number."));
    if (z.values.contains("r2") && (!parseLength(z.values.value("r2"), r2)))
        return failWith(QStringLiteral("R2 is not a length."));
    if (r2 != 0 || a2 != 0)
        return failWith(QStringLiteral("zones with an inner radius or a second angle (R2, A2) are not supported."));
    if (!z.values.contains("r1"))
        return failWith(QStringLiteral("the zone has no radius (R1)."));
    double r1 = 0;
    if (!parseLength(z.values.value("r1"), r1))
        return failWith(QStringLiteral("R1 \"%1\" is not a length.").arg(QString::fromLatin1(z.values.value("r1"))));
    if (!(r1 > 0) || r1 > kMaxRadiusM)
        return failWith(QStringLiteral("radius %1 m is out of range (more than 0, at most 500 km).").arg(r1, 0, 'f', 0));
    const bool line = z.values.value("line").trimmed() == "1";
    if (line) {
        if (!isEnd)
            return failWith(QStringLiteral("a line zone can only be the start or the finish."));
        point.zone = ZoneKind::Line;
        point.lengthM = 2 * r1;
        point.radiusM = r1;
        return true;
    }
    if (a1 == 180) {
        point.zone = ZoneKind::Cylinder;
        point.radiusM = r1;
        return true;
    }
    if (a1 == 45 && style == 1 && !isEnd) {
        point.zone = ZoneKind::FaiSector;
        point.radiusM = r1;
        return true;
    }
    return failWith(QStringLiteral("unknown zone (Style=%1, A1=%2): a line, a cylinder (A1=180) or a 90° sector "
                                   "at a turnpoint (Style=1, A1=45) are known.")
                        .arg(style)
                        .arg(a1));
}

CupRead failed(const Failure &f)
{
    CupRead r;
    r.errorLine = f.line;
    r.error = f.line > 0 ? QStringLiteral("CUP file, line %1: %2").arg(f.line).arg(f.text)
                         : QStringLiteral("CUP file: %1").arg(f.text);
    return r;
}

}  // namespace

double Task::legM(int i) const
{
    const TaskPoint &a = points[std::size_t(i)];
    const TaskPoint &b = points[std::size_t(i) + 1];
    return wgs84DistanceM(a.latDeg, a.lonDeg, b.latDeg, b.lonDeg);
}

double Task::distanceM() const
{
    double d = 0;
    for (int i = 0; i + 1 < int(points.size()); ++i)
        d += legM(i);
    return d;
}

CupRead readCupTask(QByteArrayView text)
{
    if (text.size() > kMaxCupBytes)
        return failed({0, QStringLiteral("the file is larger than 4 MiB; a task file is far smaller.")});
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);

    struct Waypoint {
        double lat, lon;
        int line;
    };
    QHash<QByteArray, Waypoint> waypoints;
    bool inTasks = false;
    bool haveTask = false;
    int taskLine = 0;
    QList<QByteArray> taskNames;
    QByteArray taskTitle;
    QList<ZoneLine> zones;
    std::optional<int> gate;
    bool firstRecord = true;

    int lineNumber = 0;
    qsizetype pos = 0;
    QList<QByteArray> fields;
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (line.size() > kMaxLineBytes)
            return failed({lineNumber, QStringLiteral("the line is longer than 4,096 bytes.")});
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArrayView trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith("-----")) {
            if (trimmed.toByteArray().toLower().contains("related tasks")) {
                if (inTasks)
                    return failed({lineNumber, QStringLiteral("a second \"Related Tasks\" line.")});
                inTasks = true;
                continue;
            }
            return failed({lineNumber, QStringLiteral("a separator line other than \"-----Related Tasks-----\".")});
        }
        if (!inTasks) {
            if (!splitFields(trimmed, fields))
                return failed({lineNumber, QStringLiteral("a quote is not closed or text follows a closing quote.")});
            const bool header = firstRecord && fields.first().trimmed().toLower() == "name";
            firstRecord = false;
            if (header)
                continue;
            if (fields.size() < 5)
                return failed({lineNumber, QStringLiteral("a waypoint needs at least name, code, country, latitude and "
                                                          "longitude; this line has %1 field(s).")
                                               .arg(fields.size())});
            Waypoint w{0, 0, lineNumber};
            if (!parseCoordinate(fields[3], 2, 'N', 'S', 90, w.lat))
                return failed({lineNumber, QStringLiteral("latitude \"%1\" is not DDMM.mmmN or DDMM.mmmS.")
                                               .arg(QString::fromLatin1(fields[3].left(40)))});
            if (!parseCoordinate(fields[4], 3, 'E', 'W', 180, w.lon))
                return failed({lineNumber, QStringLiteral("longitude \"%1\" is not DDDMM.mmmE or DDDMM.mmmW.")
                                               .arg(QString::fromLatin1(fields[4].left(40)))});
            QString name;
            if (fields[0].isEmpty())
                return failed({lineNumber, QStringLiteral("the waypoint has no name.")});
            if (!decodeName(fields[0], name))
                return failed({lineNumber, QStringLiteral("the waypoint's name is not UTF-8 text.")});
            if (!waypoints.contains(fields[0]))
                waypoints.insert(fields[0], w);
            continue;
        }
        // The task section: the first task line with its Options and ObsZone lines.
        const QByteArray lower = trimmed.first(std::min<qsizetype>(16, trimmed.size())).toByteArray().toLower();
        const bool option = lower.startsWith("options,") || lower == "options";
        const bool zone = lower.startsWith("obszone=");
        const bool other = lower.startsWith("point=") || lower.startsWith("starts=");
        if (!option && !zone && !other) {
            if (haveTask)
                break;  // the first task is the day's task
            if (!splitFields(trimmed, fields))
                return failed({lineNumber, QStringLiteral("a quote is not closed or text follows a closing quote.")});
            haveTask = true;
            taskLine = lineNumber;
            taskTitle = fields.first();
            taskNames = fields.mid(1);
            continue;
        }
        if (!haveTask)
            return failed({lineNumber, QStringLiteral("an Options or ObsZone line before any task line.")});
        if (other)
            continue;
        if (!splitFields(trimmed, fields))
            return failed({lineNumber, QStringLiteral("a quote is not closed or text follows a closing quote.")});
        if (option) {
            for (const QByteArray &f : fields.mid(1)) {
                const qsizetype eq = f.indexOf('=');
                if (eq > 0 && f.left(eq).trimmed().toLower() == "nostart") {
                    int s = 0;
                    if (!parseClock(f.mid(eq + 1), s))
                        return failed({lineNumber, QStringLiteral("NoStart \"%1\" is not a time HH:MM:SS.")
                                                       .arg(QString::fromLatin1(f.mid(eq + 1).left(20)))});
                    gate = s;
                }
            }
            continue;
        }
        ZoneLine z;
        z.lineNumber = lineNumber;
        for (const QByteArray &f : fields) {
            const qsizetype eq = f.indexOf('=');
            if (eq <= 0)
                return failed({lineNumber, QStringLiteral("\"%1\" is not KEY=VALUE.").arg(QString::fromLatin1(f.left(30)))});
            z.values.insert(f.left(eq).trimmed().toLower(), f.mid(eq + 1).trimmed());
        }
        zones.append(z);
    }

    if (!haveTask)
        return failed({0, QStringLiteral("the file has no task (no line after \"-----Related Tasks-----\").")});
    // Takeoff, start, turnpoints, finish, landing.
    if (taskNames.size() < 4)
        return failed({taskLine, QStringLiteral("the task has fewer than two points (a start and a finish) between "
                                                "its takeoff and landing.")});
    CupRead result;
    Task &task = result.task;
    if (!decodeName(taskTitle, task.name))
        return failed({taskLine, QStringLiteral("the task's name is not UTF-8 text.")});
    for (qsizetype i = 1; i + 1 < taskNames.size(); ++i) {
        const auto it = waypoints.constFind(taskNames[i]);
        QString name;
        if (!decodeName(taskNames[i], name))
            return failed({taskLine, QStringLiteral("point %1's name is not UTF-8 text.").arg(i)});
        if (it == waypoints.constEnd())
            return failed({taskLine, QStringLiteral("point \"%1\" is not among the waypoints.").arg(name.left(40))});
        TaskPoint p;
        p.name = name;
        p.latDeg = it->lat;
        p.lonDeg = it->lon;
        task.points.push_back(p);
    }
    const int count = int(task.points.size());
    for (const ZoneLine &z : zones) {
        bool ok = false;
        const int index = z.values.value("obszone").toInt(&ok);
        if (!ok || index < 0 || index >= count)
            return failed({z.lineNumber, QStringLiteral("ObsZone=%1 is not a point of the task (0 to %2).")
                                             .arg(QString::fromLatin1(z.values.value("obszone").left(12)))
                                             .arg(count - 1)});
        Failure f;
        if (!applyZone(z, index, count, task.points[std::size_t(index)], f))
            return failed(f);
    }
    for (int i = 0; i + 1 < count; ++i) {
        if (task.legM(i) < 1)
            return failed({taskLine, QStringLiteral("points %1 and %2 of the task are the same place.").arg(i).arg(i + 1)});
    }
    task.gateOpenS = gate;
    result.ok = true;
    return result;
}

CupRead readCupFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return failed({0, QStringLiteral("cannot read the task file %1.").arg(path)});
    return readCupTask(file.read(kMaxCupBytes + 1));
}

}  // namespace velmora
