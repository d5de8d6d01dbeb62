#pragma once
// The contest's roster: who flies, under which competition ID, class and handicap, and the
// contest signature each pilot is expected to send. Read from the CSV a spreadsheet writes
// (UTF-8, comma or semicolon, quoted cells), all or nothing: one bad line refuses the file.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace velmora::hq {

struct RosterEntry {
    QByteArray pilot;          // the pilot ID as the client sends it (Windows-1252)
    QString name;
    QString competitionId;
    QString pilotClass;        // one of rosterClasses(), or empty
    std::optional<double> handicap;
    QByteArray signature;      // expected contest signature (Windows-1252); empty: none expected
    int line = 0;              // where it stood in the file
};

class Roster {
public:
    Roster() = default;
    explicit Roster(QList<RosterEntry> entries);

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    // In the file's order.
    const QList<RosterEntry> &entries() const { return m_entries; }
    // The entry of an upload's pilot ID (byte for byte, as the list tells pilots apart), or null.
    const RosterEntry *find(QByteArrayView pilotId) const;

private:
    QList<RosterEntry> m_entries;
    QHash<QByteArray, qsizetype> m_byPilot;
};

struct RosterRead {
    std::optional<Roster> roster;  // empty when the file was refused
    int line = 0;                  // the line the message is about; 0: the file as a whole
    QString message;               // "line 7: ..." when refused
};

inline constexpr qsizetype kMaxRosterBytes = 1024 * 1024;
inline constexpr int kMaxRosterPilots = 5000;
inline constexpr double kMinHandicap = 50;
inline constexpr double kMaxHandicap = 200;

// The CSV file's bytes. Pure: nothing is read or changed elsewhere.
RosterRead readRoster(QByteArrayView bytes);

// The classes a roster may name, in their written form; the reader takes them regardless of
// case and blanks, and the short forms "15m", "18m", "20m", "13.5m".
QStringList rosterClasses();

// A cell a spreadsheet could take for a formula ("=", "+", "-", "@", TAB or CR first).
bool looksLikeFormula(QStringView cell);

}  // namespace velmora::hq
