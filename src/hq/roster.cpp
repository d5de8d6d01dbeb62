#include "roster.h"

#include "hqsession.h"
#include "textutil.h"
#include "uploaddb.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace velmora::hq {
namespace {

enum Column { Pilot, Name, CompetitionId, Class, Handicap, Signature, ColumnCount };
const char *const kColumnNames[ColumnCount] = {"pilot", "name", "competition_id", "class", "handicap", "signature"};
constexpr qsizetype kMaxName = 100;
constexpr qsizetype kMaxCompetitionId = 10;

struct Record {
    int line = 0;
    QStringList cells;
};

struct Parsed {
    QList<Record> records;
    int errorLine = 0;
    QString error;
};

// How a cell is quoted in a message: short, and never with its line breaks.
QString quoted(QString cell)
{
    if (cell.size() > 40)
        cell = cell.left(40) + QStringLiteral("\u2026");
    for (QChar &ch : cell)
        if (ch.unicode() < 0x20)
            ch = u' ';
    return u'"' + cell + u'"';
}

// The header's field separator: the one of comma and semicolon that it uses more, outside quotes.
QChar separatorOf(QStringView text)
{
    int commas = 0, semicolons = 0;
    bool inQuotes = false;
    for (QChar ch : text) {
        if (ch == u'\n' && !inQuotes)
            break;
        if (ch == u'"')
            inQuotes = !inQuotes;
        else if (!inQuotes && ch == u',')
            ++commas;
        else if (!inQuotes && ch == u';')
            ++semicolons;
    }
    return semicolons > commas ? u';' : u',';
}

// RFC 4180 as spreadsheets write it: quoted cells may hold the separator, doubled quotes and
// line breaks; CR LF or LF ends a record; lines with nothing in them are skipped.
Parsed parseCsv(QStringView text, QChar separator)
{
    Parsed out;
    Record record;
    QString cell;
    int line = 1;
    record.line = 1;
    bool inQuotes = false, quotedCell = false, afterQuote = false;
    const auto fail = [&](int where, const QString &why) {
        out.errorLine = where;
        out.error = QStringLiteral("line %1: %2").arg(where).arg(why);
        out.records.clear();
        return out;
    };
    const auto endCell = [&] {
        record.cells.append(quotedCell ? cell : cell.trimmed());
        cell.clear();
        quotedCell = afterQuote = false;
    };
    const auto endRecord = [&] {
        endCell();
        bool blank = true;
        for (const QString &c : record.cells)
            blank = blank && c.isEmpty();
        if (!blank)
            out.records.append(record);
        record = Record();
        record.line = ++line;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (inQuotes) {
            if (ch == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (ch == u'"') {
                inQuotes = false;
                afterQuote = true;
            } else {
                if (ch == u'\n')
                    ++line;
                cell += ch;
            }
            continue;
        }
        if (ch == separator) {
            endCell();
        } else if (ch == u'\n' || ch == u'\r') {
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            endRecord();
        } else if (ch == u'"') {
            if (quotedCell || !cell.trimmed().isEmpty())
                return fail(line, QStringLiteral("a quote inside a cell that does not begin with one"));
            cell.clear();
            inQuotes = quotedCell = true;
        } else if (afterQuote) {
            if (ch != u' ' && ch != u'\t')
                return fail(line, QStringLiteral("text after a quoted cell's closing quote"));
        } else {
            cell += ch;
        }
    }
    if (inQuotes)
        return fail(record.line, QStringLiteral("a quoted cell is not closed"));
    endRecord();
    return out;
}

QString classKey(QStringView name)
{
    QString key;
    for (QChar ch : name)
        if (ch != u' ' && ch != u'-' && ch != u'_')
            key += ch.toLower();
    return key;
}

std::optional<QString> className(const QString &cell)
{
    static const QHash<QString, QString> known = [] {
        QHash<QString, QString> h;
        for (const QString &c : rosterClasses())
            h.insert(classKey(c), c);
        h.insert(QStringLiteral("15m"), QStringLiteral("15 Metre"));
        h.insert(QStringLiteral("15meter"), QStringLiteral("15 Metre"));
        h.insert(QStringLiteral("18m"), QStringLiteral("18 Metre"));
        h.insert(QStringLiteral("18meter"), QStringLiteral("18 Metre"));
        h.insert(QStringLiteral("20m"), QStringLiteral("20 Metre Two-Seater"));
        h.insert(QStringLiteral("20metre"), QStringLiteral("20 Metre Two-Seater"));
        h.insert(QStringLiteral("twoseater"), QStringLiteral("20 Metre Two-Seater"));
        h.insert(QStringLiteral("13.5m"), QStringLiteral("13.5 Metre"));
        h.insert(QStringLiteral("13.5meter"), QStringLiteral("13.5 Metre"));
        return h;
    }();
    const auto it = known.constFind(classKey(cell));
    if (it == known.constEnd())
        return std::nullopt;
    return *it;
}

// A number as a spreadsheet writes it, with a decimal point or a decimal comma.
std::optional<double> handicapOf(const QString &cell)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,3}([.,][0-9]{1,3})?$"));
    if (!form.match(cell).hasMatch())
        return std::nullopt;
    QString text = cell;
    text.replace(u',', u'.');
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || v < kMinHandicap || v > kMaxHandicap)
        return std::nullopt;
    return v;
}

bool isNumber(const QString &cell)
{
    bool ok = false;
    cell.toDouble(&ok);
    return ok;
}

// A text the upload client sends: Windows-1252, so only what that code page holds matches.
std::optional<QByteArray> clientText(const QString &cell)
{
    const QByteArray bytes = toCp1252(cell);
    if (fromCp1252(bytes) != cell)
        return std::nullopt;
    return bytes;
}

}  // namespace

Roster::Roster(QList<RosterEntry> entries) : m_entries(std::move(entries))
{
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        m_byPilot.insert(m_entries[i].pilot, i);
}

const RosterEntry *Roster::find(QByteArrayView pilotId) const
{
    const auto it = m_byPilot.constFind(pilotId.toByteArray());
    return it == m_byPilot.constEnd() ? nullptr : &m_entries[*it];
}

QStringList rosterClasses()
{
    return {QStringLiteral("Club"),       QStringLiteral("Standard"), QStringLiteral("13.5 Metre"),
            QStringLiteral("15 Metre"),   QStringLiteral("18 Metre"), QStringLiteral("20 Metre Two-Seater"),
            QStringLiteral("Open"),       QStringLiteral("World")};
}

bool looksLikeFormula(QStringView cell)
{
    if (cell.isEmpty())
        return false;
    const QChar first = cell.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r';
}

RosterRead readRoster(QByteArrayView bytes)
{
    RosterRead out;
    const auto refuse = [&](int line, const QString &message) {
        out.line = line;
        out.message = line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(message) : message;
        return out;
    };
    if (bytes.size() > kMaxRosterBytes)
        return refuse(0, QStringLiteral("the roster is larger than %1 KiB").arg(kMaxRosterBytes / 1024));
    if (bytes.startsWith("\xEF\xBB\xBF"))  // the byte order mark spreadsheets put first
        bytes = bytes.sliced(3);

    // Decoded line by line, so a byte that is not UTF-8 is named by its line.
    QString text;
    int lineNumber = 1;
    for (qsizetype from = 0; from <= bytes.size(); ++lineNumber) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size();
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8(bytes.sliced(from, end - from));
        if (utf8.hasError())
            return refuse(lineNumber, QStringLiteral("not UTF-8 text (save the roster as \"CSV UTF-8\")"));
        for (QChar ch : decoded)
            if (ch.unicode() == 0)
                return refuse(lineNumber, QStringLiteral("a NUL byte"));
        text += decoded;
        if (end < bytes.size())
            text += u'\n';
        from = end + 1;
    }

    const Parsed parsed = parseCsv(text, separatorOf(text));
    if (!parsed.error.isEmpty()) {
        out.line = parsed.errorLine;
        out.message = parsed.error;
        return out;
    }
    if (parsed.records.isEmpty())
        return refuse(0, QStringLiteral("the roster is empty; its first line names the columns"));

    const Record &header = parsed.records.first();
    QList<int> columnOf;  // cell index -> column
    int where[ColumnCount];
    std::fill(std::begin(where), std::end(where), -1);
    for (qsizetype i = 0; i < header.cells.size(); ++i) {
        const QString name = header.cells[i].trimmed().toLower();
        int column = -1;
        for (int c = 0; c < ColumnCount; ++c)
            if (name == QLatin1String(kColumnNames[c]))
                column = c;
        if (column < 0 && name.isEmpty() && i == header.cells.size() - 1)
            break;  // a separator after the last name
        if (column < 0)
            return refuse(header.line, QStringLiteral("unknown column %1; the columns are pilot, name, competition_id, "
                                                      "class, handicap and signature")
                                           .arg(quoted(header.cells[i])));
        if (where[column] >= 0)
            return refuse(header.line, QStringLiteral("the column \"%1\" is named twice").arg(QLatin1String(kColumnNames[column])));
        where[column] = int(i);
        columnOf.append(column);
    }
    if (where[Pilot] < 0)
        return refuse(header.line, QStringLiteral("the header names no \"pilot\" column"));

    QList<RosterEntry> entries;
    QHash<QByteArray, int> seen;  // pilot key -> line
    for (qsizetype r = 1; r < parsed.records.size(); ++r) {
        const Record &rec = parsed.records[r];
        const int line = rec.line;
        for (qsizetype i = columnOf.size(); i < rec.cells.size(); ++i)
            if (!rec.cells[i].isEmpty())
                return refuse(line, QStringLiteral("%1 cells, but the header names %2 columns").arg(rec.cells.size()).arg(columnOf.size()));
        QString cells[ColumnCount];
        for (int c = 0; c < ColumnCount; ++c)
            cells[c] = where[c] >= 0 ? rec.cells.value(where[c]) : QString();
        for (int c = 0; c < ColumnCount; ++c) {
            // A negative number is a number (and a bad handicap), not a formula.
            if (looksLikeFormula(cells[c]) && !isNumber(cells[c]))
                return refuse(line, QStringLiteral("the %1 cell %2 looks like a spreadsheet formula")
                                        .arg(QLatin1String(kColumnNames[c]), quoted(cells[c])));
            for (QChar ch : cells[c])
                if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
                    return refuse(line, QStringLiteral("the %1 cell holds a line break or control character")
                                            .arg(QLatin1String(kColumnNames[c])));
        }
        RosterEntry e;
        e.line = line;
        if (cells[Pilot].isEmpty())
            return refuse(line, QStringLiteral("no pilot ID"));
        const auto pilot = clientText(cells[Pilot]);
        if (!pilot)
            return refuse(line, QStringLiteral("the pilot ID %1 has characters the upload client cannot send").arg(quoted(cells[Pilot])));
        if (pilot->size() > kMaxPilotId)
            return refuse(line, QStringLiteral("the pilot ID is longer than %1 characters").arg(kMaxPilotId));
        e.pilot = *pilot;
        // IDs that differ only in case are two pilots to the server, but surely one typed twice here.
        const QByteArray key = pilotKey(e.pilot);
        if (const auto before = seen.constFind(key); before != seen.constEnd())
            return refuse(line, QStringLiteral("the pilot ID %1 is already on line %2").arg(quoted(cells[Pilot])).arg(*before));
        seen.insert(key, line);
        if (cells[Name].size() > kMaxName)
            return refuse(line, QStringLiteral("the name is longer than %1 characters").arg(kMaxName));
        e.name = cells[Name];
        if (cells[CompetitionId].size() > kMaxCompetitionId)
            return refuse(line, QStringLiteral("the competition ID is longer than %1 characters").arg(kMaxCompetitionId));
        e.competitionId = cells[CompetitionId];
        if (!cells[Class].isEmpty()) {
            const auto c = className(cells[Class]);
            if (!c)
                return refuse(line, QStringLiteral("unknown class %1; the classes are %2")
                                        .arg(quoted(cells[Class]), rosterClasses().join(QStringLiteral(", "))));
            e.pilotClass = *c;
        }
        if (!cells[Handicap].isEmpty()) {
            e.handicap = handicapOf(cells[Handicap]);
            if (!e.handicap)
                return refuse(line, QStringLiteral("the handicap %1 is not a number from %2 to %3")
                                        .arg(quoted(cells[Handicap]))
                                        .arg(kMinHandicap)
                                        .arg(kMaxHandicap));
        }
        const auto signature = clientText(cells[Signature]);
        if (!signature)
            return refuse(line, QStringLiteral("the signature has characters the upload client cannot send"));
        if (signature->size() > kMaxSignature)
            return refuse(line, QStringLiteral("the signature is longer than %1 characters").arg(kMaxSignature));
        e.signature = *signature;
        if (entries.size() >= kMaxRosterPilots)
            return refuse(line, QStringLiteral("more than %1 pilots").arg(kMaxRosterPilots));
        entries.append(e);
    }
    if (entries.isEmpty())
        return refuse(0, QStringLiteral("the roster names no pilot"));
    out.roster = Roster(std::move(entries));
    return out;
}

}  // namespace velmora::hq
