#include "plotwindow.h"

#include "dialogs.h"
#include "fittedtext.h"
#include "picturefile.h"
#include "plotcanvas.h"
#include "render.h"
#include "textutil.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The layout's sizes are classic 72 dpi points, one pixel each; DejaVu reads best one larger.
QFont smallFont(bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    font.setBold(bold);
    return font;
}

// Returns the widget in its own type, so that a call can initialise a member directly. It also
// sets the font, so a different one, such as the bold font of "Draw", has to be set after this
// call.
template <typename W>
W *place(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    widget->setFont(smallFont());
    return widget;
}

AxisLabel *label(QWidget *parent, const char *name, const char *text, int left, int top, int width, int height,
                 Qt::Alignment alignment)
{
    auto *l = place(new AxisLabel(QString::fromLatin1(text), parent), name, left, top, width, height);
    l->setAlignment(alignment | Qt::AlignVCenter);
    return l;
}

// The Y labels keep their right edges beside the canvas. Those beside the channel list start
// right of its frame (the layout's boxes reach into it); "minY" has free room to its left.
constexpr int kBesideChannelList = 124;

// The index is the 0-based one of the control arrays: indexed("y1cb", 3) gives "y1cb(3)".
QString indexed(const char *name, int i)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
}

}  // namespace

plotter2::plotter2(Session &session, QWidget *parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setObjectName(QStringLiteral("plotter2"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Plotter"));
    resize(1008, 695);
    setMinimumSize(64, 64);

    place(new FilledRect(plot::packRgb(255, 249, 242), this), "bgRect", 174, 11, 824, 584);
    m_canvas = place(new PlotCanvas(this), "Canvas1", 176, 13, plot::kCanvasWidth, plot::kCanvasHeight);

    auto *draw = place(new QPushButton(QStringLiteral("Draw"), this), "PushButton1", 891, 624, 105, 19);
    draw->setFont(smallFont(true));
    draw->setDefault(true);
    draw->setVisible(false);
    auto *close = place(new QPushButton(QStringLiteral("Close"), this), "PushButton2", 939, 658, 60, 20);

    const auto right = Qt::AlignRight;
    m_y100 = label(this, "y100", "maxY", kBesideChannelList, 11, 112 + 54 - kBesideChannelList, 12, right);
    m_y75 = label(this, "y75", "75%", kBesideChannelList, 141, 109 + 60 - kBesideChannelList, 12, right);
    m_y50 = label(this, "y50", "50%", kBesideChannelList, 287, 111 + 60 - kBesideChannelList, 12, right);
    m_y25 = label(this, "y25", "25%", kBesideChannelList, 432, 110 + 60 - kBesideChannelList, 12, right);
    m_y0 = label(this, "y0", "minY", 60, 581, 109 + 54 - 60, 12, right);

    place(new QGroupBox(QStringLiteral("Y1 value"), this), "GroupBox1", 8, 15, 115, 428);
    m_y1Group = new QButtonGroup(this);
    m_y1Group->setExclusive(true);
    for (int i = 0; i < 20; ++i) {
        const int cbTop = i < 16 ? 34 + 20 * i : 355 + 20 * (i - 16);
        m_y1cb[i] = place(new ChannelCheckBox(QString::number(i + 1), this), "", 15, cbTop, 62, 20);
        m_y1cb[i]->setObjectName(indexed("y1cb", i));
        const int rbTop = i == 0 ? 34 : 53 + 20 * (i - 1);
        m_y1rb[i] = place(new QRadioButton(this), "", 85, rbTop, 19, 20);
        m_y1rb[i]->setObjectName(indexed("y1rb", i));
        m_y1Group->addButton(m_y1rb[i], i);
        const int recTop = i == 0 ? 40 : 59 + 20 * (i - 1);
        m_cRec[i] = place(new FilledRect(plot::packRgb(255, 255, 255), this), "", 105, recTop, 10, 8);
        m_cRec[i]->setObjectName(indexed("cRec", i));
    }

    place(new QGroupBox(QStringLiteral("Display mode"), this), "GroupBox3", 8, 466, 115, 102);
    auto *modeGroup = new QButtonGroup(this);
    m_dLine = place(new QRadioButton(QStringLiteral("Line"), this), "dLine", 17, 486, 40, 20);
    m_dPoint = place(new QRadioButton(QStringLiteral("Points"), this), "dPoint", 17, 508, 54, 20);
    modeGroup->addButton(m_dLine);
    modeGroup->addButton(m_dPoint);
    m_dLine->setChecked(true);
    m_fineGrid = place(new QCheckBox(QStringLiteral("FineGrid"), this), "FineGRid", 17, 534, 67, 20);
    m_lWidth = place(new QComboBox(this), "LWidth", 64, 486, 53, 20);
    m_lWidth->addItems({QStringLiteral("1p"), QStringLiteral("2p"), QStringLiteral("3p")});

    m_bgColPop = place(new QComboBox(this), "bgColPop", 176, 623, 80, 20);
    m_bgColPop->addItems({QStringLiteral("White"), QStringLiteral("Sand"), QStringLiteral("Green"),
                          QStringLiteral("Blue"), QStringLiteral("Black")});
    m_timeX = place(new QCheckBox(QStringLiteral("X=Time (minutes)"), this), "timeX", 269, 622, 92, 20);
    m_timeX->setEnabled(false);
    // The layout's 92 pixels were measured for a narrower font: let the caption show whole.
    m_timeX->resize(std::max(92, m_timeX->sizeHint().width()), 20);

    // Room for "hh:mm:ss": each label keeps the edge it is aligned on and grows away from it.
    constexpr int kTimeWidth = 60;
    m_x[0] = label(this, "x0", "0", 174, 603, kTimeWidth, 12, Qt::AlignLeft);
    m_x[1] = label(this, "x1", "0", 337 + 53 - kTimeWidth, 603, kTimeWidth, 12, right);
    m_x[2] = label(this, "x2", "0", 561 + 47 - kTimeWidth, 603, kTimeWidth, 12, right);
    m_x[3] = label(this, "x3", "0", 767 + 45 - kTimeWidth, 603, kTimeWidth, 12, right);
    m_x[4] = label(this, "x4", "0", 951 + 45 - kTimeWidth, 603, kTimeWidth, 12, right);

    connect(draw, &QPushButton::clicked, this, [this] { update(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    for (int i = 0; i < 20; ++i) {
        connect(m_y1cb[i], &QCheckBox::toggled, this, [this, i] { channelToggled(i); });
        // clicked comes with every user selection, also of the button already selected.
        connect(m_y1rb[i], &QRadioButton::clicked, this, &plotter2::radioAction);
    }
    connect(m_dLine, &QRadioButton::clicked, this, [this] { update(); });
    connect(m_dPoint, &QRadioButton::clicked, this, [this] { update(); });
    connect(m_fineGrid, &QCheckBox::toggled, this, [this] { update(); });
    connect(m_bgColPop, &QComboBox::currentIndexChanged, this, [this] {
        getBGColor();
        update();
    });
    connect(m_lWidth, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_lineWidth = index + 1; });
    connect(m_timeX, &QCheckBox::toggled, this, &plotter2::timeXAction);
    connect(m_canvas, &PlotCanvas::mouseDown, this, &plotter2::canvasMouseDown);

    // The flight's index is read again at the next redraw once the flight changes; a shown
    // plot draws the new kept rows (the ranges are over every row and stay) and the rows a
    // followed file adds at once.
    connect(&m_session.events, &FlightEvents::replaced, this, [this] { m_indexStale = true; });
    connect(&m_session.events, &FlightEvents::reduced, this, [this] {
        m_indexStale = true;
        if (isVisible())
            update();
    });
    connect(&m_session.events, &FlightEvents::rowsAppended, this, [this] {
        m_indexStale = true;
        if (isVisible())
            rowsAppended();
    });

    // Zoom and pan.
    auto *whole = place(new QPushButton(QStringLiteral("Whole flight"), this), "wholeFlight", 400, 622, 90, 22);
    whole->setToolTip(QStringLiteral("Show the whole flight again (Home, or a double-click on the plot)"));
    connect(whole, &QPushButton::clicked, this, &plotter2::showWholeFlight);
    auto *picture = place(new QPushButton(QStringLiteral("Save picture\u2026"), this), "savePicture", 496, 622, 100, 22);
    picture->setToolTip(QStringLiteral("Save the plot as shown as a PNG picture, an SVG drawing or a PDF page"));
    connect(picture, &QPushButton::clicked, this, &plotter2::savePicture);
    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, &plotter2::drawFrame);
    connect(m_canvas, &PlotCanvas::wheelTurned, this,
            [this](double x, double notches) { zoomAround(x, std::pow(1.25, notches)); });
    connect(m_canvas, &PlotCanvas::wheelTilted, this,
            [this](double notches) { panBy(notches * m_canvas->picture().width() / 8); });
    connect(m_canvas, &PlotCanvas::panStarted, this, [this] { m_panFrom = view(); });
    connect(m_canvas, &PlotCanvas::panMoved, this, [this](int dx) {
        setView(plot::panView(m_panFrom, m_index.pointCount(), dx, m_canvas->picture().width()));
    });
    connect(m_canvas, &PlotCanvas::spanChosen, this, [this](int x0, int x1) {
        setView(plot::spanView(view(), m_index.pointCount(), x0, x1, m_canvas->picture().width()));
    });
    connect(m_canvas, &PlotCanvas::resetRequested, this, &plotter2::showWholeFlight);
    connect(m_canvas, &PlotCanvas::zoomKey, this,
            [this](int steps) { zoomAround(m_canvas->picture().width() / 2.0, std::pow(1.5, steps)); });
    connect(m_canvas, &PlotCanvas::panKey, this,
            [this](int steps) { panBy(-steps * m_canvas->picture().width() / 8.0); });

    // The controls open first: a black background (and the first, empty redraw), 1 pixel lines.
    m_bgColPop->setCurrentIndex(plot::kBlackIndex);
    m_lWidth->setCurrentIndex(0);
    m_lineWidth = m_lWidth->currentIndex() + 1;

    // Then the window itself.
    move(2, 50);
    const FlightData &flight = m_session.globals.flight;
    const int count = std::min(flight.channelCount(), 20);
    for (int i = 0; i < count; ++i)
        m_y1cb[i]->setCaption(fromCp1252(plot::channelCaption(flight.channelNames[i])));
    getMinMaxY();
    if (flight.timeChannelPresent)
        m_timeX->setEnabled(true);
    for (int n = 1; n <= 20; ++n)
        m_colorTable[std::size_t(n)] = plot::channelColor(n);
}

// Renews the point count and the time range without drawing; update() gets both from drawPlot
// instead.
void plotter2::defineXAxis()
{
    m_pointCount = plot::keptCount(m_session.globals.flight);
    getMaxX();
}

void plotter2::getMinMaxY()
{
    plot::widenRanges(m_session.globals.flight, m_session.globals.channelMin, m_session.globals.channelMax);
}

void plotter2::getMaxX()
{
    const plot::TimeSpan span = plot::timeSpan(m_session.globals.flight);
    m_minTime = span.minTime;
    m_maxTime = span.maxTime;
}

// Changes the picture only. It asks for no repaint, so a caller has to refresh the canvas to show
// the result.
void plotter2::plotaxis()
{
    plot::drawAxes(m_canvas->picture(), m_fineGrid->isChecked(), m_bgColPop->currentIndex() == plot::kBlackIndex);
}

void plotter2::update()
{
    const QList<int> ticked = tickedChannels();
    const plot::PlotStyle style = currentStyle();
    // Background, then what defineXAxis and plotaxis do, then every ticked channel in
    // channel order, from the flight's index: one pass over the rows gives it with the
    // curves' extremes and the time range. A zoomed view stays while the kept rows do. A full
    // redraw also counts the kept rows: a new ratio shows even without its event.
    const FlightData &flight = m_session.globals.flight;
    if (m_indexStale || !m_index.matches(flight) || plot::keptCount(flight) != m_index.pointCount()) {
        const int before = m_index.pointCount();
        m_index = plot::SampleIndex(flight);
        m_indexStale = false;
        if (m_index.pointCount() != before && !m_keepView)
            m_zoomed = false;
    }
    const plot::RedrawFacts facts = plot::drawPlot(m_canvas->picture(), flight, m_index, view(),
                                                   m_session.globals.channelMin, m_session.globals.channelMax,
                                                   ticked, style);
    m_pointCount = facts.pointCount;
    m_minTime = facts.time.minTime;
    m_maxTime = facts.time.maxTime;
    setTimeLabels();
    m_marks.clear();
    m_frameTimer.stop();
    m_sinceFrame.start();
    m_canvas->refresh();
}

void plotter2::rowsAppended()
{
    getMinMaxY();
    m_keepView = true;
    update();
    m_keepView = false;
}

void plotter2::zoomAround(double x, double factor)
{
    setView(plot::zoomView(view(), m_index.pointCount(), x, factor, m_canvas->picture().width()));
}

void plotter2::panBy(double dx)
{
    setView(plot::panView(view(), m_index.pointCount(), dx, m_canvas->picture().width()));
}

void plotter2::showWholeFlight()
{
    m_zoomed = false;
    requestFrame();
}

void plotter2::setView(plot::View next)
{
    m_view = next;
    m_zoomed = next != plot::wholeView(m_index.pointCount());
    requestFrame();
}

void plotter2::requestFrame()
{
    if (m_frameTimer.isActive())
        return;
    constexpr qint64 kFrameMs = 16;
    const qint64 since = m_sinceFrame.isValid() ? m_sinceFrame.elapsed() : kFrameMs;
    m_frameTimer.start(int(std::clamp<qint64>(kFrameMs - since, 0, kFrameMs)));
}

void plotter2::drawFrame()
{
    m_frameTimer.stop();
    const FlightData &flight = m_session.globals.flight;
    // Rows gone or added since the last full redraw: read the flight afresh.
    if (m_indexStale || !m_index.matches(flight)) {
        m_index = plot::SampleIndex(flight);
        m_indexStale = false;
    }
    plot::drawPlot(m_canvas->picture(), flight, m_index, view(), m_session.globals.channelMin,
                   m_session.globals.channelMax, tickedChannels(), currentStyle());
    drawMarks();
    setTimeLabels();
    m_sinceFrame.start();
    m_canvas->refresh();
}

double plotter2::sampleAt(int x) const
{
    const plot::View v = view();
    return v.first + double(x) * v.count / std::max(1, m_canvas->picture().width());
}

int plotter2::columnOf(double sample) const
{
    const plot::View v = view();
    if (v.count <= 0)
        return 0;
    const double x = (sample - v.first) * m_canvas->picture().width() / v.count;
    return int(std::clamp(std::floor(x + 1e-9), -1e6, 1e6));
}

void plotter2::drawMarks()
{
    QImage &picture = m_canvas->picture();
    for (const Mark &m : m_marks) {
        const int x = columnOf(m.sample);
        if (!m.horizontal) {
            plot::drawVerticalCursor(picture, x);
            continue;
        }
        plot::drawHorizontalCursor(picture, m.y);
        if (!m.readout.isEmpty())
            plot::drawReadout(picture, x, m.y, m.readout);
    }
}

void plotter2::plotLine(int n)
{
    const FlightData &flight = m_session.globals.flight;
    if (m_indexStale || !m_index.matches(flight)) {
        m_index = plot::SampleIndex(flight);
        m_indexStale = false;
    }
    plot::drawChannels(m_canvas->picture(), flight, m_index, view(), m_session.globals.channelMin,
                       m_session.globals.channelMax, {n}, m_dPoint->isChecked(), m_lineWidth);
    m_canvas->refresh();
}

QList<int> plotter2::tickedChannels() const
{
    QList<int> ticked;
    const int count = std::min(m_session.globals.flight.channelCount(), 20);
    for (int i = 0; i < count; ++i) {
        if (m_y1cb[i]->isChecked())
            ticked.append(i + 1);
    }
    return ticked;
}

plot::PlotStyle plotter2::currentStyle() const
{
    plot::PlotStyle style;
    style.background = m_bgColor;
    style.blackSelected = m_bgColPop->currentIndex() == plot::kBlackIndex;
    style.fineGrid = m_fineGrid->isChecked();
    style.points = m_dPoint->isChecked();
    style.lineWidth = m_lineWidth;
    return style;
}

plot::View plotter2::view() const
{
    const int n = m_index.pointCount();
    return m_zoomed ? plot::clampView(m_view, n) : plot::wholeView(n);
}

void plotter2::labelAxis(int n, bool normal)
{
    const Globals &g = m_session.globals;
    const auto labels = plot::yLabels(n, normal, g.flight.channelCount(), g.channelMin, g.channelMax);
    // Without labels for this channel, all axis labels keep their present texts.
    if (!labels)
        return;
    m_y100->setFittedText(fromCp1252(labels->y100));
    m_y0->setFittedText(fromCp1252(labels->y0));
    m_y50->setFittedText(fromCp1252(labels->y50));
    if (labels->hasQuarters) {
        m_y75->setFittedText(fromCp1252(labels->y75));
        m_y25->setFittedText(fromCp1252(labels->y25));
    }
    if (normal && m_timeX->isChecked())
        setTimeLabels();
}

int plotter2::plotVVI(int row, int n) const
{
    return plotCentered(row, n);
}

// Gives the picture's y for one sample, scaled as a centred channel whatever its name. Row and
// channel both count from 1; a row outside the flight or a channel without a range gives 0.
int plotter2::plotCentered(int row, int n) const
{
    const Globals &g = m_session.globals;
    if (!plot::hasRange(n, g.flight.channelCount(), g.channelMin, g.channelMax) || row < 1 ||
        row > g.flight.rowCount())
        return 0;
    const auto scale = plot::Scale::forChannel(plot::ChannelKind::Centred, g.channelMin[std::size_t(n)],
                                               g.channelMax[std::size_t(n)], m_canvas->picture().height());
    return scale.y(g.flight.value(row, n));
}

// Only stores the colour, so the caller has to redraw. An index without a colour leaves the
// previous one in place.
void plotter2::getBGColor()
{
    if (const auto color = plot::backgroundColor(m_bgColPop->currentIndex()))
        m_bgColor = *color;
}

void plotter2::setTimeLabels()
{
    const auto texts = plot::xLabels(m_session.globals.flight, m_index, view(), m_timeX->isChecked(),
                                     m_canvas->picture().width());
    for (int i = 0; i < 5; ++i)
        m_x[i]->setFittedText(fromCp1252(texts[std::size_t(i)]));
}

// checkedId() is -1 while no button is selected, which becomes 0, "no channel". The third button
// has id 2 and gives channel 3.
int plotter2::selectedChannel() const
{
    const int id = m_y1Group->checkedId();
    return id < 0 ? 0 : id + 1;
}

// Runs when a box is ticked and when it is unticked; i is the 0-based box index.
void plotter2::channelToggled(int i)
{
    // Selecting the radio button from code acts as a click on it: the labels follow.
    m_y1rb[i]->setChecked(true);
    // setChecked() does not emit clicked, the signal connected to radioAction(), so the call is
    // made here.
    radioAction();
    update();
    // Box i belongs to channel i + 1, so box 0 takes table entry 1.
    m_cRec[i]->setFillColor(m_colorTable[std::size_t(i) + 1]);
}

void plotter2::radioAction()
{
    const int n = selectedChannel();
    if (n == 0)
        return;
    // The labels follow the scale the channel's curve is drawn on.
    const FlightData &flight = m_session.globals.flight;
    const QByteArray name = n <= flight.channelCount() ? flight.channelNames[n - 1] : toCp1252(m_y1cb[n - 1]->text());
    labelAxis(n, plot::channelKind(name) == plot::ChannelKind::Ordinary);
}

void plotter2::timeXAction()
{
    // The redraw writes the labels: minutes while ticked, the time of day or m:ss otherwise.
    getMaxX();
    update();
}

void plotter2::canvasMouseDown(int x, int y, Qt::KeyboardModifiers modifiers)
{
    QImage &picture = m_canvas->picture();
    if (modifiers & Qt::ControlModifier) {
        update();
        emit m_session.events.cursorRow(0);  // the cursor is wiped: so is its point on the track
        return;
    }
    // A frame still to come would draw the marks where the view puts them: draw it first.
    if (m_frameTimer.isActive())
        drawFrame();
    Mark mark;
    mark.sample = sampleAt(x);
    mark.y = y;
    if (modifiers & Qt::MetaModifier) {
        mark.horizontal = true;
        plot::drawHorizontalCursor(picture, y);
        const Globals &g = m_session.globals;
        const int n = selectedChannel();
        // A channel beyond this flight's channels has no range to read.
        if (plot::hasRange(n, g.flight.channelCount(), g.channelMin, g.channelMax)) {
            mark.readout = plot::readout(y, plot::channelKind(g.flight.channelNames[n - 1]),
                                         g.channelMin[std::size_t(n)], g.channelMax[std::size_t(n)],
                                         picture.height());
            plot::drawReadout(picture, x, y, mark.readout);
        }
    } else {
        plot::drawVerticalCursor(picture, x);
        emit m_session.events.cursorRow(rowAtX(x));  // the track shows where the glider was then
    }
    m_marks.push_back(mark);
    m_canvas->refresh();
}

namespace {

// The size of a saved picture: the canvas's, or one the user types.
class PictureSizeWindow final : public QDialog {
public:
    PictureSizeWindow(QSize canvas, QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("pictureSize"));
        setWindowTitle(QStringLiteral("Picture size"));
        auto *layout = new QVBoxLayout(this);
        m_canvas = new QRadioButton(QStringLiteral("As the canvas shows it: %1 \u00d7 %2 pixels")
                                        .arg(canvas.width())
                                        .arg(canvas.height()),
                                    this);
        m_canvas->setObjectName(QStringLiteral("canvasSize"));
        m_other = new QRadioButton(QStringLiteral("Another size:"), this);
        m_other->setObjectName(QStringLiteral("otherSize"));
        m_canvas->setChecked(true);
        m_width = new QSpinBox(this);
        m_height = new QSpinBox(this);
        m_width->setObjectName(QStringLiteral("width"));
        m_height->setObjectName(QStringLiteral("height"));
        for (QSpinBox *box : {m_width, m_height}) {
            box->setRange(64, 16384);
            box->setSuffix(QStringLiteral(" px"));
            box->setEnabled(false);
            connect(m_other, &QRadioButton::toggled, box, &QWidget::setEnabled);
        }
        m_width->setValue(canvas.width() * 2);
        m_height->setValue(canvas.height() * 2);
        auto *row = new QHBoxLayout;
        row->addWidget(m_other);
        row->addWidget(m_width);
        row->addWidget(new QLabel(QStringLiteral("\u00d7"), this));
        row->addWidget(m_height);
        layout->addWidget(m_canvas);
        layout->addLayout(row);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
        m_canvasSize = canvas;
    }
    QSize chosen() const
    {
        return m_other->isChecked() ? QSize(m_width->value(), m_height->value()) : m_canvasSize;
    }

private:
    QRadioButton *m_canvas, *m_other;
    QSpinBox *m_width, *m_height;
    QSize m_canvasSize;
};

}  // namespace

void plotter2::savePicture()
{
    QString path = dialogs().saveFile(this, QStringLiteral("plot.png"), plot::pictureFileFilter());
    if (path.isEmpty())
        return;
    path = plot::withPictureSuffix(path);
    PictureSizeWindow size(m_canvas->picture().size(), this);
    if (dialogs().exec(size) != QDialog::Accepted)
        return;
    const QByteArray reason = writePicture(path, size.chosen());
    if (!reason.isEmpty())
        dialogs().message(this, "sorry, failed to write the picture: " + toCp1252(QDir::toNativeSeparators(path)) +
                                    " (" + reason + ")");
}

QByteArray plotter2::writePicture(const QString &path, QSize size)
{
    const plot::PictureFormat format = plot::pictureFormatOf(path).value_or(plot::PictureFormat::Png);
    if (m_frameTimer.isActive())
        drawFrame();
    const QImage &shown = m_canvas->picture();
    if (format == plot::PictureFormat::Png && size == shown.size())
        return plot::saveImage(path, format, shown, m_session.globals.flight.rawSource());
    const FlightData &flight = m_session.globals.flight;
    if (m_indexStale || !m_index.matches(flight)) {
        m_index = plot::SampleIndex(flight);
        m_indexStale = false;
    }
    const QList<int> ticked = tickedChannels();
    const plot::PlotStyle style = currentStyle();
    const plot::View v = view();
    const QSize canvas = shown.size();
    return plot::savePicture(
        path, format, size,
        [&](QPainter &painter, QSize s, plot::PictureFormat f) {
            plot::paintPlot(painter, s, f != plot::PictureFormat::Png, flight, m_index, v,
                            m_session.globals.channelMin, m_session.globals.channelMax, ticked, style);
            // The cursor marks where they lie at this size: rows scale with the height.
            for (const Mark &m : m_marks) {
                const double x = v.count ? std::floor((m.sample - v.first) * s.width() / v.count + 1e-9) : 0;
                const double y = std::floor(double(m.y) * s.height() / canvas.height());
                if (!m.horizontal) {
                    painter.fillRect(QRectF(x, 0, 1, s.height()), QColor(200, 200, 0));
                    continue;
                }
                painter.fillRect(QRectF(0, y, s.width(), 1), QColor(220, 0, 0));
                if (!m.readout.isEmpty()) {
                    QFont font(QStringLiteral("DejaVu Sans"));
                    font.setPixelSize(12);
                    painter.setFont(font);
                    painter.setPen(QColor(220, 0, 0));
                    painter.drawText(QPointF(x, y), fromCp1252(m.readout));
                }
            }
        },
        flight.rawSource());
}

int plotter2::rowAtX(int x) const
{
    // The sample drawn at or before x in the view shown.
    const plot::View v = view();
    if (v.count <= 0 || !m_index.matches(m_session.globals.flight))
        return 0;
    const int k = int(std::clamp(std::floor(sampleAt(x) + 1e-9), double(v.first), double(v.first + v.count - 1)));
    return m_index.row(k);
}

}  // namespace velmora
