#pragma once
// The plot window: channel check boxes, the labelling channel, display mode, background,
// axis labels and the canvas with its cursor clicks. Drawing is done by the plotter core.
#include "plotter.h"
#include "render.h"
#include "session.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace velmora {

class AxisLabel;
class ChannelCheckBox;
class FilledRect;
class PlotCanvas;

class plotter2 : public QWidget {
    Q_OBJECT
public:
    explicit plotter2(Session &session, QWidget *parent = nullptr);

    // Sets pointCount, then the time range.
    void defineXAxis();
    // Widens the shared channel ranges by the current flight.
    void getMinMaxY();
    // Grid, frame and quarter lines.
    void plotaxis();
    // The full redraw; it wipes every cursor mark. QWidget::update() still schedules a repaint.
    void update();
    // A followed file grew: the ranges widen by the new rows and the plot redraws; the whole
    // flight's view takes them in at its right edge, a zoomed view stays where it is.
    void rowsAppended();
    void plotLine(int n);
    void labelAxis(int n, bool normal);
    int plotVVI(int row, int n) const;
    void getBGColor();
    int plotCentered(int row, int n) const;
    void getMaxX();

    int pointCount() const { return m_pointCount; }
    int bgColor() const { return m_bgColor; }
    int minTime() const { return m_minTime; }
    int maxTime() const { return m_maxTime; }
    int lineWidth() const { return m_lineWidth; }
    // The kept samples the canvas shows.
    plot::View view() const;
    // Zoom and pan: a new view, drawn in the next frame (frames come at most one a display
    // refresh, however many changes arrive).
    void zoomAround(double x, double factor);
    void panBy(double dx);
    void showWholeFlight();
    // Draws the view now, with the cursor marks where their samples lie.
    void drawFrame();
    // "Save picture…": the file (its extension chooses PNG, SVG or PDF), then the size.
    void savePicture();
    // Writes the current view, cursor marks included, at `size` pixels; empty on success,
    // otherwise why not.
    QByteArray writePicture(const QString &path, QSize size);

private:
    void channelToggled(int i);
    void radioAction();
    void timeXAction();
    void canvasMouseDown(int x, int y, Qt::KeyboardModifiers modifiers);
    void setTimeLabels();
    int selectedChannel() const;  // 1-based, 0 when no radio button is selected
    // The channels drawn (1-based, in order) and the display options, as the controls say.
    QList<int> tickedChannels() const;
    plot::PlotStyle currentStyle() const;
    void setView(plot::View view);
    void requestFrame();
    void drawMarks();
    double sampleAt(int x) const;  // fractional kept sample under pixel column x
    int columnOf(double sample) const;
    // The flight row drawn at canvas column x (the kept sample there); 0 without kept rows.
    int rowAtX(int x) const;

    Session &m_session;
    // Read afresh from the flight when it changes (a new file, a new ratio, rows appended, or
    // a different number of rows or channels than when it was read); every frame draws from it.
    plot::SampleIndex m_index;
    bool m_indexStale = true;
    plot::View m_view;
    bool m_zoomed = false;  // false: the view is the whole flight, however long it grows
    bool m_keepView = false;  // set by rowsAppended for its redraw
    plot::View m_panFrom;   // the view when the drag began
    QTimer m_frameTimer;
    QElapsedTimer m_sinceFrame;
    // Cursor marks stay on their samples while the view moves; a full redraw wipes them.
    struct Mark {
        bool horizontal = false;
        double sample = 0;  // where the click was, in kept samples
        int y = 0;
        QByteArray readout;  // horizontal marks: the value text, if any
    };
    std::vector<Mark> m_marks;
    int m_pointCount = 0;
    int m_bgColor = 0;
    int m_minTime = 0;
    int m_maxTime = 0;
    int m_lineWidth = 0;
    std::array<int, 22> m_colorTable{};

    PlotCanvas *m_canvas = nullptr;
    std::array<ChannelCheckBox *, 20> m_y1cb{};
    std::array<QRadioButton *, 20> m_y1rb{};
    std::array<FilledRect *, 20> m_cRec{};
    QButtonGroup *m_y1Group = nullptr;
    QRadioButton *m_dLine = nullptr;
    QRadioButton *m_dPoint = nullptr;
    QCheckBox *m_fineGrid = nullptr;
    QComboBox *m_lWidth = nullptr;
    QComboBox *m_bgColPop = nullptr;
    QCheckBox *m_timeX = nullptr;
    AxisLabel *m_y100 = nullptr, *m_y75 = nullptr, *m_y50 = nullptr, *m_y25 = nullptr, *m_y0 = nullptr;
    std::array<AxisLabel *, 5> m_x{};
};

}  // namespace velmora
