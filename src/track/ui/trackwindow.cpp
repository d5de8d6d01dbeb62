#include "trackwindow.h"

#include "dialogs.h"
#include "extrasettings.h"
#include "igcwriter.h"
#include "picturefile.h"
#include "textutil.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

QFont smallFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

}  // namespace

void TrackCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_picture);
}

void TrackCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit resized();
}

TrackWindow::TrackWindow(Session &session, QWidget *parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setObjectName(QStringLiteral("track"));
    setAttribute(Qt::WA_DeleteOnClose);
    const QString file = QFileInfo(session.globals.flight.rawSource()).fileName();
    setWindowTitle(file.isEmpty() ? QStringLiteral("Track") : QStringLiteral("Track \u2014 ") + file);
    resize(720, 620);
    setMinimumSize(200, 160);

    auto *bar = new QHBoxLayout;
    auto *colourLabel = new QLabel(QStringLiteral("Colour by:"), this);
    colourLabel->setFont(smallFont());
    m_colourBy = new QComboBox(this);
    m_colourBy->setObjectName(QStringLiteral("colourBy"));
    m_colourBy->setFont(smallFont());
    m_colourBy->addItems({QStringLiteral("Altitude"), QStringLiteral("Vario")});
    m_taskButton = new QPushButton(fromCp1252("Task\x85"), this);
    m_taskButton->setObjectName(QStringLiteral("taskButton"));
    m_taskButton->setFont(smallFont());
    m_taskButton->setToolTip(QStringLiteral("Draw a SeeYou task's zones and the route scored against it"));
    auto *save = new QPushButton(fromCp1252("Save picture\x85"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setFont(smallFont());
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFont(smallFont());
    bar->addWidget(colourLabel);
    bar->addWidget(m_colourBy);
    bar->addWidget(m_taskButton);
    bar->addStretch(1);
    bar->addWidget(save);
    bar->addWidget(close);

    m_canvas = new TrackCanvas(this);
    m_canvas->setObjectName(QStringLiteral("trackCanvas"));
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("trackInfo"));
    m_info->setFont(smallFont());
    m_info->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(bar);
    layout->addWidget(m_canvas, 1);
    layout->addWidget(m_info);

    connect(m_colourBy, &QComboBox::currentIndexChanged, this, &TrackWindow::redraw);
    connect(m_taskButton, &QPushButton::clicked, this, &TrackWindow::taskButtonAction);
    connect(save, &QPushButton::clicked, this, &TrackWindow::savePicture);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_canvas, &TrackCanvas::resized, this, &TrackWindow::redraw);
    // One flight per window: a new file closes it; a new ratio or a growing file redraws it.
    connect(&session.events, &FlightEvents::replaced, this, &QWidget::close);
    connect(&session.events, &FlightEvents::reduced, this, &TrackWindow::rebuild);
    connect(&session.events, &FlightEvents::rowsAppended, this, &TrackWindow::rebuild);
    connect(&session.events, &FlightEvents::cursorRow, this, &TrackWindow::cursorRow);

    rebuild();
    // The day's task of "Score...", when one is set: its zones from the start.
    ExtraSettings settings;
    if (loadExtraSettings(extraSettingsPath(session.prefsPath), settings)) {
        if (const QString task = fromCp1252(settings.value("score.task")); !task.isEmpty()) {
            QByteArray why;
            if (!loadTask(task, why)) {
                m_taskResult = why;
                redraw();
            }
        }
    }
}

void TrackWindow::rebuild()
{
    m_track = track::trackData(m_session.globals.flight);
    m_colourBy->setEnabled(m_track.hasVario);
    if (!m_track.hasVario)
        m_colourBy->setCurrentIndex(0);
    if (m_task)
        setTask(*m_task);  // scored again over the kept rows of now
    else
        redraw();
}

track::TrackStyle TrackWindow::style() const
{
    track::TrackStyle style;
    style.colourBy = m_colourBy->currentIndex() == 1 ? track::ColourBy::Vario : track::ColourBy::Altitude;
    style.cursorRow = m_cursorRow;
    return style;
}

void TrackWindow::redraw()
{
    m_canvas->setPicture(track::renderTrack(m_canvas->size(), m_track, style(), m_overlay, &m_facts));

    QByteArray info = m_facts.message;
    if (info.isEmpty()) {
        info = Str(int(m_track.points.size())) + " positions";
        if (m_track.zeroPositions > 0)
            info += ", " + Str(m_track.zeroPositions) + " rows at 0/0 left out";
        if (m_track.noPosition > 0)
            info += ", " + Str(m_track.noPosition) + " rows without a position left out";
        info += "; scale bar " + track::distanceText(m_facts.scaleBarM) + ".";
    }
    if (!m_taskResult.isEmpty())
        info += " " + m_taskResult;
    m_info->setText(fromCp1252(info));
}

void TrackWindow::cursorRow(int row)
{
    m_cursorRow = row;
    redraw();
}

void TrackWindow::setTask(const Task &task)
{
    m_task = task;
    m_overlay = track::TrackOverlay();
    m_overlay.zones = task.points;
    // Scored as "Score..." scores it, so the route drawn is the one of its result.
    const FlightData &flight = m_session.globals.flight;
    QDate date;
    int startSecond = 0;
    igcTimesFromFile(flight, QFileInfo(flight.rawSource()).lastModified().toUTC(), date, startSecond);
    const ScoreResult result = scoreFlight(flight, date, &task);
    m_overlay.route = result.route;
    m_taskResult = "Task " + toCp1252(task.name) + ": " + statusName(result.status) + ", "
        + QByteArray::number(result.distanceM / 1000, 'f', 1) + " km";
    if (result.speedKmh)
        m_taskResult += ", " + QByteArray::number(*result.speedKmh, 'f', 1) + " km/h";
    m_taskResult += ".";
    redraw();
}

bool TrackWindow::loadTask(const QString &path, QByteArray &why)
{
    const CupRead read = readCupFile(path);
    const QByteArray name = toCp1252(QFileInfo(path).fileName());
    if (!read.ok) {
        why = read.errorLine == 0 ? "The task file " + name + " could not be read: " + toCp1252(read.error)
                                  : "The task file " + name + " holds no task that can be drawn: " + toCp1252(read.error);
        return false;
    }
    setTask(read.task);
    return true;
}

void TrackWindow::savePicture()
{
    QString path = dialogs().saveFile(this, QStringLiteral("track.png"), plot::pictureFileFilter());
    if (path.isEmpty())
        return;
    path = plot::withPictureSuffix(path);
    const QByteArray reason = writePicture(path);
    if (!reason.isEmpty())
        dialogs().message(this, "sorry, failed to write the picture: " + toCp1252(QDir::toNativeSeparators(path))
                                    + " (" + reason + ")");
}

QByteArray TrackWindow::writePicture(const QString &path)
{
    const plot::PictureFormat format = plot::pictureFormatOf(path).value_or(plot::PictureFormat::Png);
    const track::TrackStyle shown = style();
    return plot::savePicture(
        path, format, m_canvas->size(),
        [&](QPainter &painter, QSize size, plot::PictureFormat) { track::paintTrack(painter, size, m_track, shown, m_overlay); },
        m_session.globals.flight.rawSource());
}

void TrackWindow::taskButtonAction()
{
    const QString path = dialogs().openFile(this, QStringLiteral("SeeYou tasks (*.cup);;All files (*)"));
    if (path.isEmpty())
        return;
    QByteArray why;
    if (!loadTask(path, why))
        dialogs().message(this, why);
}

}  // namespace velmora
