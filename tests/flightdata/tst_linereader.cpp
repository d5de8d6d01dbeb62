// Line cutting: every line-end form, at every block boundary.
#include "linereader.h"

#include <QBuffer>
#include <QTest>

using velmora::LineReader;

// The tests run the reader over in-memory buffers with block sizes down to one byte, so that lines
// and their ends are split in many places. They check the cut lines, their offsets, and how long a
// line's bytes stay valid.
class TestLineReader : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void offsetsPointAtTheLines();
    void heldLineOutlivesTheBlock_data();
    void heldLineOutlivesTheBlock();
    void sharedBuffersStayAsTheyWere();
};

void TestLineReader::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArrayList{};
    QTest::newRow("lf") << QByteArray("a\nbc\n") << QByteArrayList{"a", "bc"};
    QTest::newRow("cr") << QByteArray("a\rbc\r") << QByteArrayList{"a", "bc"};
    QTest::newRow("crlf") << QByteArray("a\r\nbc\r\n") << QByteArrayList{"a", "bc"};
    QTest::newRow("mixed") << QByteArray("a\rb\nc\r\nd") << QByteArrayList{"a", "b", "c", "d"};
    QTest::newRow("last line without end") << QByteArray("a\nlast") << QByteArrayList{"a", "last"};
    // CR LF is one line end, LF CR is two: the LF ends "a" and the CR ends an empty line.
    QTest::newRow("lf cr is an empty line") << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"};
    // The first CR ends "a"; the second belongs to the LF behind it, and the pair ends an empty
    // line.
    QTest::newRow("cr cr lf") << QByteArray("a\r\r\nb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("only crlf") << QByteArray("\r\n") << QByteArrayList{""};
    // A CR as the last byte ends its line without a further empty one, although no next byte can
    // tell whether an LF belongs to it.
    QTest::newRow("lone cr at the end") << QByteArray("x\r") << QByteArrayList{"x"};
    QTest::newRow("empty lines") << QByteArray("\n\n\r\r") << QByteArrayList{"", "", "", ""};
    // The lengths are given because a plain C string would stop at the NUL.
    QTest::newRow("nul bytes stay in the line")
        << QByteArray("a\0b\nc", 5) << QByteArrayList{QByteArray("a\0b", 3), "c"};
    QTest::newRow("long line") << QByteArray(5000, 'x') + "\r\n" + QByteArray(3, 'y')
                               << QByteArrayList{QByteArray(5000, 'x'), "yyy"};
}

void TestLineReader::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, expected);
    // Small blocks put every CR LF pair across a boundary somewhere.
    for (qint64 block : {qint64(1), qint64(2), qint64(3), qint64(7), qint64(64), LineReader::kDefaultBlockSize}) {
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        LineReader in(buffer, block);
        QByteArrayList got;
        QByteArrayView line;
        // atEnd() must foretell next(): while it is false, another line has to come.
        while (!in.atEnd()) {
            QVERIFY(in.next(line));
            got.append(line.toByteArray());
        }
        QVERIFY(!in.next(line));
        // next() also stops at a read error, so the end has to be told from a failure.
        QVERIFY(!in.failed());
        QCOMPARE(got, expected);
    }
}

void TestLineReader::offsetsPointAtTheLines()
{
    // The lines start at 0, 7, 14, 20 and 21: "first" and its CR LF take seven bytes, "second" and
    // its CR another seven. Offsets count from the start of the input, not of the block.
    QByteArray bytes = "first\r\nsecond\rthird\n\nfifth";
    for (qint64 block : {qint64(1), qint64(4), qint64(100)}) {
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        LineReader in(buffer, block);
        QByteArrayView line;
        while (in.next(line))
            QCOMPARE(bytes.mid(in.lineOffset(), line.size()), line.toByteArray());
    }
}

void TestLineReader::heldLineOutlivesTheBlock_data()
{
    // Line `held` is held; reading on to the end must not change what heldLine() gives.
    QTest::addColumn<QByteArray>("bytes");
    // The 0-based number of the line to hold.
    QTest::addColumn<int>("held");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray lines = "one\r\ntwo, a longer line\r\nthree\nfour\rfive";
    QTest::newRow("first line") << lines << 0 << QByteArray("one");
    QTest::newRow("middle line") << lines << 1 << QByteArray("two, a longer line");
    QTest::newRow("last line without an end") << lines << 4 << QByteArray("five");
    QTest::newRow("empty line") << QByteArray("a\n\nb\n") << 1 << QByteArray("");
    // The 3000 bytes behind "x" run through many small blocks, so the held line must outlast the
    // block it was cut from.
    QTest::newRow("long line behind") << QByteArray("x\r\n") + QByteArray(3000, 'y') + "\r\nz" << 0 << QByteArray("x");
}

void TestLineReader::heldLineOutlivesTheBlock()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, held);
    QFETCH(QByteArray, expected);
    QBuffer none(&bytes);
    QVERIFY(none.open(QIODevice::ReadOnly));
    // Before the first hold() the view is null, which sets it apart from a held empty line.
    QVERIFY(LineReader(none).heldLine().isNull());
    for (qint64 block : {qint64(1), qint64(2), qint64(5), qint64(64), LineReader::kDefaultBlockSize}) {
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        LineReader in(buffer, block);
        QByteArrayView line;
        for (int i = 0; in.next(line); ++i) {
            // hold() applies to the line next() has just given; from then on the held text is
            // compared after each further line.
            if (i == held)
                in.hold();
            if (i >= held)
                QCOMPARE(in.heldLine().toByteArray(), expected);
        }
        QVERIFY(in.atEnd());
        // Checked apart from the text, because a null and an empty QByteArray compare equal.
        QVERIFY(!in.heldLine().isNull());
        QCOMPARE(in.heldLine().toByteArray(), expected);
    }
}

// Another thread converts the lines of a buffer while the reader reads on: every line stays
// in the buffer it was cut from, unchanged, as long as that buffer is held.
void TestLineReader::sharedBuffersStayAsTheyWere()
{
    QByteArray bytes;
    // Lines of 1 to 35 digits with mixed ends: the last is 499 * 7919 = 3951581, repeated five
    // times. With blocks of 64 bytes they spread over many reads.
    for (int i = 0; i < 500; ++i)
        bytes += QByteArray::number(i * 7919).repeated(1 + i % 5) + (i % 3 ? "\r\n" : "\n");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LineReader in(buffer, 64);
    // Holds a shared copy of the reader's buffer, the place of the line in it, and a deep copy of
    // the text to compare with later.
    struct Held {
        QByteArray buffer;
        qsizetype begin;
        QByteArray line;
    };
    QList<Held> held;
    QByteArrayView line;
    int lines = 0;
    while (in.next(line)) {
        ++lines;
        const QByteArray b = in.buffer();
        // constData() does not detach, so both pointers refer to the same shared bytes; data() on
        // a non-const copy could move them.
        QVERIFY(line.data() >= b.constData() && line.data() + line.size() <= b.constData() + b.size());
        held.append(Held{b, line.data() - b.constData(), line.toByteArray()});
        // Let go of the older ones now and then, as a worker does when it is done.
        if (held.size() > 6) {
            for (const Held &h : held)
                QCOMPARE(QByteArrayView(h.buffer.constData() + h.begin, h.line.size()), QByteArrayView(h.line));
            // Seven are held at this point; the five oldest go, and the two left are compared
            // again in the next round.
            held.remove(0, 5);
        }
    }
    QCOMPARE(lines, 500);
}

QTEST_GUILESS_MAIN(TestLineReader)
#include "tst_linereader.moc"
