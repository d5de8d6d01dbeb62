// The roster reader on arbitrary bytes: it refuses with a message naming a line of the file,
// or gives entries that each have a pilot ID the client can send, no two alike, and a
// handicap within its bounds.
#include "fuzzcheck.h"
#include "roster.h"

#include <QSet>
#include <cstddef>
#include <cstdint>

using namespace velmora::hq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const RosterRead r = readRoster(bytes);
    if (!r.roster) {
        FUZZ_CHECK(!r.message.isEmpty());
        FUZZ_CHECK(r.line >= 0 && r.line <= bytes.count('\n') + bytes.count('\r') + 1);
        return 0;
    }
    FUZZ_CHECK(r.message.isEmpty());
    FUZZ_CHECK(!r.roster->isEmpty() && r.roster->size() <= kMaxRosterPilots);
    QSet<QByteArray> seen;
    int lastLine = 0;
    for (const RosterEntry &e : r.roster->entries()) {
        FUZZ_CHECK(!e.pilot.isEmpty() && e.pilot.size() <= 64);
        FUZZ_CHECK(!seen.contains(e.pilot));
        seen.insert(e.pilot);
        FUZZ_CHECK(r.roster->find(e.pilot) == &e);
        FUZZ_CHECK(e.line > lastLine);
        lastLine = e.line;
        // What begins like a formula is a plain number ("-5"), which a spreadsheet takes as one.
        for (const QString &cell : {e.name, e.competitionId}) {
            bool number = false;
            (void)cell.toDouble(&number);
            FUZZ_CHECK(!looksLikeFormula(cell) || number);
        }
        if (e.handicap)
            FUZZ_CHECK(*e.handicap >= kMinHandicap && *e.handicap <= kMaxHandicap);
        FUZZ_CHECK(e.pilotClass.isEmpty() || rosterClasses().contains(e.pilotClass));
    }
    return 0;
}
