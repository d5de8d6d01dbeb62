#include "mainwindow.h"

#include "channelchoice.h"
#include "channelchoicewindow.h"
#include "datawindow.h"
#include "dialogs.h"
#include "disclosuretriangle.h"
#include "downsample.h"
#include "exporter.h"
#include "extrasettings.h"
#include "follower.h"
#include "igcdetailswindow.h"
#include "igcwriter.h"
#include "picture.h"
#include "plotwindow.h"
#include "prefswindow.h"
#include "reader.h"
#include "scoring.h"
#include "smtpwindow.h"
#include "textutil.h"
#include "trackwindow.h"
#include "transmitter.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QSignalBlocker>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace velmora {

namespace {

const QColor kGood(0, 120, 0);
const QColor kBad(180, 0, 0);
const QColor kGrey(107, 107, 107);
// The summary line, and its room for two lines: up to the separator above it.
const QRect kRemTextRect(11, 461, 221, 16);
const QRect kRemTextWrapped(11, 453, 221, 28);

// Names a control and puts it at its place in the layout.
template <typename W>
W *place(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QFrame *separator(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *line = place(new QFrame(parent), name, left, top, width, height);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton *button(QWidget *parent, const char *name, const char *caption, int left, int top, int width,
                    int height, bool enabled)
{
    auto *b = place(new QPushButton(QString::fromLatin1(caption), parent), name, left, top, width, height);
    b->setFont(smallFont(9));
    b->setEnabled(enabled);
    b->setAutoDefault(false);
    return b;
}

// A ratio button without a caption: its whole area takes the click, not only the circle.
class RatioButton final : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// The four ratio labels, each centred under its radio button's indicator by padding with
// blanks, and kept inside the label.
QString spacedRatioLabels(const QFont &font, int width)
{
    static const char *const labels[] = {"1:2", "1:10", "1:25", "1:100"};
    static const int centres[] = {6, 57, 109, 161};  // the indicators' middles, in label coordinates
    const QFontMetrics fm(font);
    QString text;
    for (int i = 0; i < 4; ++i) {
        const QString label = QLatin1String(labels[i]);
        const int w = fm.horizontalAdvance(label);
        const int start = std::clamp(centres[i] - w / 2, 0, std::max(0, width - w));
        while (fm.horizontalAdvance(text + QLatin1Char(' ')) <= start)
            text += QLatin1Char(' ');
        text += label;
    }
    return text;
}

// The toolkit's standard text-editing items act on whichever edit field has the focus.
void editFocused(const char *slot)
{
    QWidget *w = QApplication::focusWidget();
    if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w))
        QMetaObject::invokeMethod(w, slot, Qt::DirectConnection);
}

void clearFocusedSelection()
{
    QWidget *w = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(w)) {
        line->del();
    } else if (auto *text = qobject_cast<QTextEdit *>(w)) {
        text->textCursor().removeSelectedText();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
        plain->textCursor().removeSelectedText();
    }
}

}  // namespace

QFont smallFont(int size, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // The layout's sizes are classic 72 dpi points, one pixel each; the layout's boxes are sized
    // for them, so the substitute keeps the same pixel size.
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}

// Shows the reader's progress in the status line and its messages in message boxes. The reader
// reports thousands of statuses a second; the line takes a new text at most once per frame
// of the screen, and the latest text always before a message box and at the end, so what
// the user sees keeps the reader's order.
class main::StatusObserver final : public ReadObserver {
public:
    explicit StatusObserver(main &window) : m_window(window)
    {
        const QScreen *screen = window.screen();
        const double hz = screen && screen->refreshRate() > 0 ? screen->refreshRate() : 60.0;
        m_frameMs = std::clamp<qint64>(qint64(1000.0 / hz), 4, 50);
    }
    ~StatusObserver() override { flush(); }
    void status(const QByteArray &text) override
    {
        m_pending = text;
        m_hasPending = true;
        if (!m_shown.isValid() || m_shown.elapsed() >= m_frameMs)
            flush();
    }
    void message(const QByteArray &text) override
    {
        flush();
        dialogs().message(&m_window, text);
    }
    // A file of more than 20 channels: the message, then the choice window (cancelled: the first
    // 20). A read again after "Channels..." takes the choice made there.
    std::optional<QList<int>> chooseChannels(const QList<QByteArray> &names) override
    {
        if (m_window.m_rereadColumns)
            return *m_window.m_rereadColumns;
        if (names.size() <= FlightData::kMaxChannels)
            return QList<int>();
        message(kTooManyChannelsMessage);
        const QList<int> first = firstColumns(int(names.size()));
        return m_window.chooseChannels(names, first).value_or(first);
    }
    void flush()
    {
        if (!m_hasPending)
            return;
        m_hasPending = false;
        m_window.setStatus(m_pending);
        m_shown.start();
    }

private:
    main &m_window;
    qint64 m_frameMs = 16;
    QByteArray m_pending;
    bool m_hasPending = false;
    QElapsedTimer m_shown;
};

// Marks a long step as running, so its button cannot start it again from inside a yield, and
// holds back a close of the window until the step is done with it.
class main::BusyScope {
public:
    explicit BusyScope(main &window) : m_window(window) { m_window.m_busy = true; }
    ~BusyScope()
    {
        m_window.m_busy = false;
        if (m_window.m_closePending) {
            m_window.m_closePending = false;
            m_window.close();  // deletes later, after the handler has returned
        }
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    main &m_window;
};

main::main(Session &session, QWidget *parent) : QMainWindow(parent), m_session(session)
{
    setObjectName(QStringLiteral("main"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    updateTitle();

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    content->setFixedSize(kWidth, kHeight);
    setCentralWidget(content);
    buildControls(content);
    buildMenus();

    // Open: no grow or zoom box; the window keeps the layout's size.
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    prefsShown = false;
    downsampleRatio = 10;
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    move(50, 50);

    m_followTimer = new QTimer(this);
    m_followTimer->setInterval(kFollowPollMs);
    connect(m_followTimer, &QTimer::timeout, this, &main::followPoll);
}

main::~main() = default;

void main::buildControls(QWidget *c)
{
    separator(c, "Separator3", 78, 139, 116, 4);

    m_pb1 = place(new QProgressBar(c), "pb1", 10, 498, 217, 12);
    m_pb1->setRange(0, 0);  // maximum 0: a busy indicator, the steps report no fraction
    m_pb1->setValue(0);
    m_pb1->setTextVisible(false);
    m_pb1->hide();

    auto *staticText4 = place(new QLabel(QStringLiteral("Current task:"), c), "StaticText4", 10, 482, 74, 12);
    staticText4->setFont(smallFont(9, true));

    m_taskText = place(new QLabel(QStringLiteral("waiting for file selection..."), c), "taskText", 86, 482, 139, 12);
    m_taskText->setFont(smallFont(9));
    m_taskText->setWordWrap(true);
    m_taskText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setStatusColor(Qt::black);

    m_dt1 = place(new DisclosureTriangle(c), "dt1", 123, 247, 12, 12);
    m_dt1->hide();

    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    static const int radioLeft[] = {40, 91, 143, 195};
    static const int radioWidth[] = {44, 44, 44, 34};
    for (int i = 0; i < 4; ++i) {
        m_radio[i] = place(new RatioButton(c), "RadioButton1", radioLeft[i], 161, radioWidth[i], 20);
        m_radio[i]->setProperty("index", i);
        m_radio[i]->setChecked(i == 1);
        m_radio[i]->setEnabled(false);
        group->addButton(m_radio[i], i);
    }

    m_canvas1 = place(new Picture(7, c), "Canvas1", 40, 126, 32, 32);
    place(new Picture(8, c), "Canvas4", 198, 134, 20, 19);

    auto *staticText1 = place(new QLabel(c), "StaticText1", 41, 179, 174, 18);
    staticText1->setFont(smallFont(9));
    staticText1->setText(spacedRatioLabels(staticText1->font(), staticText1->width()));
    // A click on a label chooses the ratio of the button above it.
    staticText1->installEventFilter(this);
    m_staticText1 = staticText1;

    place(new Picture(9, c), "Canvas3", 40, 316, 32, 32);
    place(new Picture(10, c), "Canvas5", 46, 237, 32, 32);
    place(new Picture(11, c), "Canvas6", 41, 399, 32, 32);

    m_staticText2 = place(new QLabel(QStringLiteral("Data in table form"), c), "StaticText2", 143, 246, 86, 12);
    m_staticText2->setFont(smallFont(9));
    m_staticText2->hide();
    m_staticText3 = place(new QLabel(QStringLiteral("Configure Network"), c), "StaticText3", 141, 327, 91, 12);
    m_staticText3->setFont(smallFont(9));
    m_staticText3->hide();

    m_dt2 = place(new DisclosureTriangle(c), "dt2", 123, 328, 12, 12);
    m_dt2->hide();

    m_pushButton1 = button(c, "PushButton1", "Quit", 167, 520, 60, 20, true);

    place(new Picture(12, c), "Canvas7", 55, 2, 173, 62);
    place(new Picture(13, c), "Canvas8", 11, 521, 122, 19);
    m_canvas9 = place(new Picture(14, c), "Canvas9", 35, 67, 46, 32);
    place(new Picture(15, c), "Canvas2", 0, 59, 32, 456);

    separator(c, "Separator6", -3, 57, 263, 4);
    separator(c, "Separator1", 0, 220, 232, 4);
    separator(c, "Separator2", 0, 298, 232, 4);
    separator(c, "Separator4", 0, 386, 232, 4);
    separator(c, "Separator5", 0, 449, 232, 4);
    separator(c, "Separator7", -3, 116, 232, 4);

    m_pushButton4 = button(c, "PushButton4", "Plot Data", 116, 281, 116, 20, false);
    m_pushButton3 = button(c, "PushButton3", "Downsample Data", 116, 203, 116, 20, false);
    m_pushButton5 = button(c, "PushButton5", "Send to Headquarters", 116, 369, 116, 20, false);
    m_pushButton2 = button(c, "PushButton2", "Save new file", 116, 432, 116, 20, false);
    m_pushButton6 = button(c, "PushButton6", "Locate source file", 116, 99, 116, 20, true);
    m_pushButton7 = button(c, "PushButton7", "Channels...", 36, 203, 76, 20, false);
    m_pushButton8 = button(c, "PushButton8", "Track...", 36, 281, 76, 20, false);

    m_remText = place(new QLabel(c), "remText", kRemTextRect.left(), kRemTextRect.top(), kRemTextRect.width(),
                      kRemTextRect.height());
    m_remText->setFont(smallFont(10));
    QPalette grey = m_remText->palette();
    grey.setColor(QPalette::WindowText, kGrey);
    m_remText->setPalette(grey);

    connect(m_pushButton6, &QPushButton::clicked, this, &main::PushButton6_Action);
    connect(m_pushButton3, &QPushButton::clicked, this, &main::PushButton3_Action);
    connect(m_pushButton4, &QPushButton::clicked, this, &main::PushButton4_Action);
    connect(m_pushButton5, &QPushButton::clicked, this, &main::PushButton5_Action);
    connect(m_pushButton2, &QPushButton::clicked, this, &main::PushButton2_Action);
    connect(m_pushButton1, &QPushButton::clicked, this, &main::PushButton1_Action);
    connect(m_pushButton7, &QPushButton::clicked, this, &main::PushButton7_Action);
    connect(m_pushButton8, &QPushButton::clicked, this, &main::PushButton8_Action);
    connect(m_dt1, &DisclosureTriangle::action, this, &main::dt1_Action);
    connect(m_dt2, &DisclosureTriangle::action, this, &main::dt2_Action);
    // Setting a ratio button from code raises its Action as a click does.
    connect(group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            RadioButton1_Action(id);
    });
}

void main::buildMenus()
{
    QMenuBar *bar = menuBar();

    QMenu *appMenu = bar->addMenu(QStringLiteral("Velmora Plotter"));
    appMenu->setObjectName(QStringLiteral("AppleMenu"));
    m_aboutAction = appMenu->addAction(QStringLiteral("About Velmora Plotter"));
    m_aboutAction->setObjectName(QStringLiteral("AppleAboutVelmoraPlotter"));
    m_aboutAction->setMenuRole(QAction::AboutRole);
    connect(m_aboutAction, &QAction::triggered, this, &main::aboutRequested);
    // EnableMenuItems: runs before the menu shows.
    connect(appMenu, &QMenu::aboutToShow, this, [this] { m_aboutAction->setEnabled(true); });

    QMenu *fileMenu = bar->addMenu(QStringLiteral("File"));
    fileMenu->setObjectName(QStringLiteral("FileMenu"));
    m_openAction = fileMenu->addAction(fromCp1252("Open\x85"));
    m_openAction->setObjectName(QStringLiteral("FileOpen"));
    m_openAction->setShortcut(QKeySequence::Open);
    connect(m_openAction, &QAction::triggered, this, &main::FileOpen_Action);
    m_followAction = fileMenu->addAction(QStringLiteral("Follow File"));
    m_followAction->setObjectName(QStringLiteral("FileFollow"));
    m_followAction->setCheckable(true);
    m_followAction->setEnabled(false);  // once a file has been read
    m_followAction->setToolTip(QStringLiteral("Keep reading the flight file while the simulator writes it"));
    connect(m_followAction, &QAction::toggled, this, &main::FileFollow_Action);
    fileMenu->addSeparator();
    m_saveIgcAction = fileMenu->addAction(QStringLiteral("Save as IGC..."));
    m_saveIgcAction->setObjectName(QStringLiteral("FileSaveIgc"));
    m_saveIgcAction->setEnabled(false);  // once the data is downsampled
    connect(m_saveIgcAction, &QAction::triggered, this, &main::saveIgc_Action);
    m_scoreAction = fileMenu->addAction(QStringLiteral("Score..."));
    m_scoreAction->setObjectName(QStringLiteral("FileScore"));
    m_scoreAction->setEnabled(false);  // once the data is downsampled
    connect(m_scoreAction, &QAction::triggered, this, &main::score_Action);
    fileMenu->addSeparator();
    QAction *quit = fileMenu->addAction(QStringLiteral("Quit"));
    quit->setObjectName(QStringLiteral("FileQuit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &main::quitRequested);

    QMenu *editMenu = bar->addMenu(QStringLiteral("Edit"));
    editMenu->setObjectName(QStringLiteral("EditMenu"));
    struct Item {
        const char *name, *text, *slot;
        QKeySequence::StandardKey key;
    };
    static const Item items[] = {
        {"EditUndo", "Undo", "undo", QKeySequence::Undo},
        {"-", nullptr, nullptr, QKeySequence::UnknownKey},
        {"EditCut", "Cut", "cut", QKeySequence::Cut},
        {"EditCopy", "Copy", "copy", QKeySequence::Copy},
        {"EditPaste", "Paste", "paste", QKeySequence::Paste},
        {"EditClear", "Clear", nullptr, QKeySequence::UnknownKey},
    };
    for (const Item &item : items) {
        if (!item.text) {
            editMenu->addSeparator();
            continue;
        }
        QAction *a = editMenu->addAction(QString::fromLatin1(item.text));
        a->setObjectName(QLatin1String(item.name));
        if (item.key != QKeySequence::UnknownKey)
            a->setShortcut(item.key);
        if (item.slot) {
            const char *slot = item.slot;
            connect(a, &QAction::triggered, this, [slot] { editFocused(slot); });
        } else {
            connect(a, &QAction::triggered, this, [] { clearFocusedSelection(); });
        }
    }
}

void main::setStatus(const QByteArray &text)
{
    m_taskText->setText(fromCp1252(text));
}

void main::setBusyIndicator(bool running)
{
    // Maximum 0 animates; once the step has ended the bar stays shown but still and empty.
    m_pb1->setRange(0, running ? 0 : 1);
    m_pb1->setValue(0);
}

void main::setSummary(const QString &text)
{
    // A long summary wraps onto a second line in the room above the status line rather than
    // losing its end; the whole text is also the tooltip.
    m_remText->setText(text);
    m_remText->setToolTip(text);
    const QFontMetrics fm(m_remText->font());
    const bool fits = fm.horizontalAdvance(text) <= kRemTextRect.width();
    m_remText->setWordWrap(!fits);
    m_remText->setGeometry(fits ? kRemTextRect : kRemTextWrapped);
}

void main::setStatusColor(const QColor &color)
{
    QPalette pal = m_taskText->palette();
    pal.setColor(QPalette::WindowText, color);
    m_taskText->setPalette(pal);
}

bool main::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_staticText1 && event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton) {
            // The button whose column holds the click; the gaps between them go to the nearer one.
            const int x = m_staticText1->mapTo(m_staticText1->parentWidget(), press->position().toPoint()).x();
            int best = 0;
            for (int i = 1; i < 4; ++i) {
                if (x >= (m_radio[i - 1]->geometry().right() + m_radio[i]->geometry().left()) / 2)
                    best = i;
            }
            if (m_radio[best]->isEnabled())
                m_radio[best]->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void main::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter press the default button, as in a dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        for (QPushButton *b : {m_pushButton6, m_pushButton3, m_pushButton4, m_pushButton5, m_pushButton2,
                               m_pushButton1}) {
            if (b->isDefault() && b->isEnabled() && b->isVisible()) {
                b->click();
                return;
            }
        }
    }
    QMainWindow::keyPressEvent(event);
}

void main::closeEvent(QCloseEvent *event)
{
    // A close that arrives during a step's yield would delete the window under the running
    // handler (the deletion runs in the same nested event processing).
    if (m_busy) {
        m_closePending = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void main::RadioButton1_Action(int index)
{
    static const int ratios[] = {2, 10, 25, 100};
    if (index >= 0 && index < 4)
        downsampleRatio = ratios[index];
}

void main::PushButton6_Action()
{
    if (m_busy)
        return;
    stopFollowing();
    BusyScope busy(*this);

    setStatus("Preparing...");
    repaint();
    setBusyIndicator(true);
    m_pb1->show();
    charsRead = 0;
    setStatus("Getting the file");

    if (m_givenFile)
        sourceFile = *m_givenFile;
    else if (!m_rereadColumns)
        sourceFile = dialogs().openFile(this, QString::fromLatin1(kTextFileFilter));
    if (sourceFile.isEmpty()) {
        dialogs().message(this, "Sorry, could not open the file, aborting the process");
        emit quitRequested();
        return;
    }

    StatusObserver observer(*this);
    const ReadResult result = readFlightFile(sourceFile, m_session.globals.flight, observer);
    observer.flush();
    charsRead = result.charsRead;
    updateTitle();

    switch (result.outcome) {
    case ReadOutcome::Ready:
        setStatusColor(kGood);
        setStatus("Ready to compress (" + Str(m_session.globals.flight.channelCount()) + "rows)");
        m_pb1->hide();
        for (QRadioButton *r : m_radio)
            r->setEnabled(true);
        m_pushButton3->setEnabled(true);
        m_pushButton7->setEnabled(true);
        m_pushButton6->setEnabled(false);
        m_pushButton6->setDefault(false);
        m_followAction->setEnabled(true);
        m_appliedRatio = 0;
        m_canvas1->setPicture(5);
        m_canvas9->setPicture(6);
        setSummary(fromCp1252(result.summary));
        break;
    case ReadOutcome::NoHeaders:
        setStatusColor(kBad);
        setStatus("No headers found!");
        m_pushButton7->setEnabled(false);
        m_pushButton6->setEnabled(true);
        m_pushButton6->setDefault(true);
        m_canvas9->setPicture(6);
        setSummary(fromCp1252(result.summary));
        setBusyIndicator(false);
        break;
    case ReadOutcome::HeaderMismatch:
        m_canvas9->setPicture(4);
        m_pushButton6->setEnabled(true);
        setBusyIndicator(false);
        break;
    case ReadOutcome::Unreadable:
    case ReadOutcome::Cancelled:
        // The reader has said why; the user may pick another file.
        m_pushButton6->setEnabled(true);
        setBusyIndicator(false);
        break;
    }
}

void main::updateTitle()
{
    const QString file = QFileInfo(m_session.globals.flight.rawSource()).fileName();
    setWindowTitle(file.isEmpty() || m_session.globals.flight.channelCount() < 2
                       ? QStringLiteral("Velmora Plotter")
                       : QStringLiteral("Velmora Plotter \u2014 ") + file);
}

QByteArray main::flightInUse() const
{
    if (m_busy)
        return "Please wait until the current step has finished.";
    const auto *sender = qobject_cast<const transmitter *>(m_session.transmitterWindow.data());
    if (sender && sender->uploading())
        return "The flight is being sent to the contest server. Please wait until the upload has ended.";
    return {};
}

void main::FileOpen_Action()
{
    if (const QByteArray why = flightInUse(); !why.isEmpty()) {
        dialogs().message(this, why);
        return;
    }
    // Cancelling here keeps the flight that is open; only the first file's dialog ends the run.
    const QString path = dialogs().openFile(this, QString::fromLatin1(kTextFileFilter));
    if (!path.isEmpty())
        openFlightFile(path);
}

void main::openFlightFile(const QString &path)
{
    if (const QByteArray why = flightInUse(); !why.isEmpty()) {
        dialogs().message(this, why);
        return;
    }
    startOver();
    m_givenFile = path;
    PushButton6_Action();
    m_givenFile.reset();
}

void main::startOver()
{
    Globals &g = m_session.globals;
    stopFollowing();
    m_followAction->setEnabled(false);
    m_appliedRatio = 0;
    // Windows of the old flight close first, while its data is still there.
    emit m_session.events.replaced();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<plotter2 *>(w) || qobject_cast<velmora::data *>(w))
            w->close();
    }
    g.tableShown = false;
    m_dt1->setValue(false);
    g.flight.clear();
    g.channelMin.assign(1, 0.0);  // the plot ranges start again from this flight's values
    g.channelMax.assign(1, 0.0);
    saveFile.clear();
    sourceFile.clear();
    charsRead = 0;

    setStatusColor(Qt::black);
    setStatus("waiting for file selection...");
    setSummary(QString());
    for (QRadioButton *r : m_radio)
        r->setEnabled(false);
    for (QPushButton *b : {m_pushButton3, m_pushButton7, m_pushButton2, m_pushButton4, m_pushButton5, m_pushButton8})
        b->setEnabled(false);
    m_pushButton6->setEnabled(true);
    m_pushButton6->setDefault(false);
    m_saveIgcAction->setEnabled(false);
    m_scoreAction->setEnabled(false);
    m_dt1->hide();
    m_staticText2->hide();
    m_canvas1->setPicture(7);
    m_canvas9->setPicture(14);
    m_pb1->hide();
    updateTitle();
}

void main::FileFollow_Action(bool on)
{
    if (!on) {
        stopFollowing();
        return;
    }
    if (m_follower)
        return;
    m_follower = std::make_unique<FlightFollower>(m_session.globals.flight);
    if (m_follower->state() != FlightFollower::State::Following) {
        stopFollowing("the file cannot be read");
        return;
    }
    setStatus("Following the file: " + Str(m_session.globals.flight.rowCount()) + " rows");
    m_followTimer->start();
}

void main::followPoll()
{
    // Rows wait while a step or an upload works on the flight: they are taken at the next poll.
    if (!m_follower || !flightInUse().isEmpty())
        return;
    FlightData &flight = m_session.globals.flight;
    const FlightFollower::Step step = m_follower->poll();
    if (step.firstNewRow > 0) {
        // New rows get the marks of the ratio applied, as if the whole file had been reduced.
        if (m_appliedRatio > 0)
            downsampleFrom(flight, m_appliedRatio, step.firstNewRow - 1);
        charsRead += step.newChars;
        setSummary(fromCp1252(processedSummary(charsRead, flight.rowCount(), flight.channelCount())));
        emit m_session.events.rowsAppended(step.firstNewRow);
    }
    if (step.state == FlightFollower::State::Following) {
        if (step.firstNewRow > 0)
            setStatus("Following the file: " + Str(flight.rowCount()) + " rows");
        return;
    }
    stopFollowing(step.reason, step.state == FlightFollower::State::Ended);
}

void main::stopFollowing(const QByteArray &reason, bool ended)
{
    if (m_followTimer)
        m_followTimer->stop();
    const bool was = m_follower != nullptr;
    m_follower.reset();
    if (m_followAction && m_followAction->isChecked()) {
        const QSignalBlocker quiet(m_followAction);
        m_followAction->setChecked(false);
    }
    if (!was && reason.isEmpty())
        return;
    const QByteArray rows = Str(m_session.globals.flight.rowCount());
    if (ended) {
        setStatus("The flight has ended: " + rows + " rows");
    } else if (!reason.isEmpty()) {
        setStatus("Stopped following: " + rows + " rows");
        dialogs().message(this, "Following the flight file has stopped: " + reason + ". The " + rows
                                    + " rows read so far are kept.");
    } else {
        setStatus("Stopped following: " + rows + " rows");
    }
}

void main::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void main::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    // Opened once the drop has ended: the read yields, and a message box may follow.
    const QString path = urls.first().toLocalFile();
    QMetaObject::invokeMethod(this, [this, path] { openFlightFile(path); }, Qt::QueuedConnection);
}

void main::PushButton3_Action()
{
    if (m_busy)
        return;
    // A second ratio while an upload of the kept rows runs would change them under it.
    if (const QByteArray why = flightInUse(); !why.isEmpty()) {
        dialogs().message(this, why);
        return;
    }
    BusyScope busy(*this);

    setStatus("Downsampling now...");
    downsample(m_session.globals.flight, downsampleRatio);
    m_appliedRatio = downsampleRatio;

    // Another ratio may be chosen and applied again; "Channels..." reads the file anew and
    // belongs before the first reduction.
    m_pushButton7->setEnabled(false);
    m_saveIgcAction->setEnabled(true);
    m_scoreAction->setEnabled(true);
    m_pushButton2->setEnabled(true);
    m_pushButton4->setEnabled(true);
    m_pushButton5->setEnabled(true);
    m_pushButton8->setEnabled(true);
    m_dt1->show();
    m_dt2->show();
    m_staticText2->show();
    m_staticText3->show();
    m_canvas1->setPicture(3);
    setStatus("Ready to Plot/Send/Save");
    emit m_session.events.reduced();
}

void main::PushButton2_Action()
{
    if (m_busy)
        return;
    BusyScope busy(*this);

    saveFile = dialogs().saveFile(this, QStringLiteral("FlightData.tab"), QString::fromLatin1(kTextFileFilter));
    if (saveFile.isEmpty())
        return;  // cancelled: nothing written, nothing to say
    const SaveResult result = saveReducedFile(saveFile, m_session.globals.flight);
    if (!result.ok) {
        dialogs().message(this, result.message);
        return;
    }
    setStatus("All right! File saved.");
}

void main::PushButton5_Action()
{
    if (m_busy)
        return;
    BusyScope busy(*this);

    if (TextEquals(m_session.globals.prefs.transmissionMode, "HQ"))
        mailReport(m_session, this, saveFile);  // the attachment is named like the saved file
    else
        sendToContestServer(m_session);
}

void main::PushButton4_Action()
{
    auto *w = new plotter2(m_session);
    m_session.plotWindow = w;
    if (auto *draw = w->findChild<QPushButton *>(QStringLiteral("PushButton1")))
        draw->setVisible(true);
    w->show();
}

void main::PushButton8_Action()
{
    auto *w = new TrackWindow(m_session);
    w->show();
}

void main::PushButton1_Action()
{
    emit quitRequested();
}

void main::dt1_Action()
{
    Globals &g = m_session.globals;
    // The triangle follows the table window, also when that window was closed by its own button
    // or close box (the flag is then cleared as it closes).
    if (g.tableShown && m_session.tableWindow && m_session.tableWindow->isVisible()) {
        g.tableShown = false;
        m_session.tableWindow->close();
        m_dt1->setValue(false);
        return;
    }
    auto *w = new velmora::data(m_session);  // QWidget has a member called data
    m_session.tableWindow = w;
    if (auto *close = w->findChild<QPushButton *>(QStringLiteral("pb1")))
        close->setVisible(true);
    connect(w, &QObject::destroyed, this, [this, w] {
        if (m_session.tableWindow && m_session.tableWindow != w)
            return;  // another table window is the one the triangle stands for
        m_session.globals.tableShown = false;
        m_dt1->setValue(false);
    });
    w->show();
    g.tableShown = true;
    m_dt1->setValue(true);
}

void main::dt2_Action()
{
    if (prefsShown && m_session.prefsWindow && m_session.prefsWindow->isVisible()) {
        m_session.prefsWindow->close();
        prefsShown = false;
        m_dt2->setValue(false);
        return;
    }
    auto *w = new SMTPPrefs(m_session);
    m_session.prefsWindow = w;
    // "Save Prefs" and the close box close the window: the triangle closes with it.
    connect(w, &QObject::destroyed, this, [this, w] {
        if (m_session.prefsWindow && m_session.prefsWindow != w)
            return;
        prefsShown = false;
        m_dt2->setValue(false);
    });
    w->show();
    prefsShown = true;
    m_dt2->setValue(true);
}

std::optional<QList<int>> main::chooseChannels(const QList<QByteArray> &names, const QList<int> &checked)
{
    const QString settingsPath = extraSettingsPath(m_session.prefsPath);
    ExtraSettings settings;
    const bool loaded = loadExtraSettings(settingsPath, settings);
    ChannelChoiceWindow window(names, checked, columnsFromRemembered(settings.value("channels.last"), names), this);
    if (dialogs().exec(window) != QDialog::Accepted)
        return std::nullopt;
    const QList<int> columns = window.columns();
    // A settings file that could not be read is not replaced by one that holds only this.
    if (loaded) {
        settings.setValue("channels.last", rememberedChoice(names, columns));
        QByteArray error;
        if (!saveExtraSettings(settingsPath, settings, &error))
            dialogs().message(this, error);
    }
    return columns;
}

void main::PushButton7_Action()
{
    if (m_busy)
        return;
    const FlightData &flight = m_session.globals.flight;
    const std::optional<QList<int>> columns = chooseChannels(flight.fileChannelNames, flight.sourceColumns);
    if (!columns || *columns == flight.sourceColumns)
        return;
    // The values of the other columns were never read: the file is read again for them.
    m_rereadColumns = columns;
    PushButton6_Action();
    m_rereadColumns.reset();
}

void main::saveIgc_Action()
{
    if (m_busy)
        return;
    BusyScope busy(*this);
    const FlightData &flight = m_session.globals.flight;
    IgcChannels channels;
    QByteArray error;
    if (!findIgcChannels(flight, channels, error)) {
        dialogs().message(this, error);
        return;
    }

    const QString settingsPath = extraSettingsPath(m_session.prefsPath);
    ExtraSettings settings;
    const bool loaded = loadExtraSettings(settingsPath, settings);
    IgcDetails details;
    int startSecond = 0;
    igcTimesFromFile(flight, QFileInfo(sourceFile).lastModified().toUTC(), details.date, startSecond);
    details.start = QTime(0, 0).addSecs(startSecond);
    details.startUsed = channels.zulu == 0;
    // The contest pilot ID when the transmission window has one, else the last one used here.
    const auto *pid = m_session.transmitterWindow ? m_session.transmitterWindow->findChild<QLineEdit *>(
                                                        QStringLiteral("PID"))
                                                  : nullptr;
    details.pilot = pid && !pid->text().trimmed().isEmpty() ? pid->text().trimmed()
                                                            : fromCp1252(settings.value("igc.pilot"));
    details.gliderType = fromCp1252(settings.value("igc.glider-type"));
    details.gliderId = fromCp1252(settings.value("igc.glider-id"));
    IgcDetailsWindow window(details, this);
    if (dialogs().exec(window) != QDialog::Accepted)
        return;
    details = window.details();
    if (loaded) {
        settings.setValue("igc.pilot", toCp1252(details.pilot));
        settings.setValue("igc.glider-type", toCp1252(details.gliderType));
        settings.setValue("igc.glider-id", toCp1252(details.gliderId));
        QByteArray saveError;
        if (!saveExtraSettings(settingsPath, settings, &saveError))
            dialogs().message(this, saveError);
    }

    const QString proposed = QFileInfo(sourceFile).completeBaseName() + QStringLiteral(".igc");
    const QString path = dialogs().saveFile(this, proposed, QStringLiteral("IGC files (*.igc);;All files (*)"));
    if (path.isEmpty())
        return;
    IgcOptions options;
    options.date = details.date;
    options.startSecond = details.start.msecsSinceStartOfDay() / 1000;
    options.pilot = toCp1252(details.pilot);
    options.gliderType = toCp1252(details.gliderType);
    options.gliderId = toCp1252(details.gliderId);
    const IgcResult result = saveIgcFile(path, flight, options);
    if (!result.ok) {
        dialogs().message(this, result.message);
        return;
    }
    if (const QByteArray warning = result.warning(); !warning.isEmpty())
        dialogs().message(this, warning);
    setStatus("IGC file saved: " + Str(result.fixes) + " fixes.");
}

// The task is the CUP file of the setting "score.task", else one chosen in the open dialog;
// without one (the dialog cancelled) the flight is scored as free distance.
void main::score_Action()
{
    if (m_busy)
        return;
    BusyScope busy(*this);
    ExtraSettings settings;
    loadExtraSettings(extraSettingsPath(m_session.prefsPath), settings);
    QString taskPath = fromCp1252(settings.value("score.task"));
    if (taskPath.isEmpty())
        taskPath = dialogs().openFile(this, QStringLiteral("SeeYou tasks (*.cup);;All files (*)"));
    CupRead cup;
    if (!taskPath.isEmpty()) {
        cup = readCupFile(taskPath);
        if (!cup.ok) {
            dialogs().message(this, toCp1252(cup.error));
            return;
        }
    }
    QDate date;
    int startSecond = 0;
    igcTimesFromFile(m_session.globals.flight, QFileInfo(sourceFile).lastModified().toUTC(), date, startSecond);
    const ScoreResult result = scoreFlight(m_session.globals.flight, date, cup.ok ? &cup.task : nullptr);
    dialogs().message(this, scoreText(result));
}

}  // namespace velmora
