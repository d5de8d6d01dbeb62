#pragma once
// The track window: the flight from above, coloured by altitude or vario, with the plot
// cursor's point and, once a task is loaded, its zones and the scored route. The picture is
// painted by the track core; the window only shows it.
#include "session.h"
#include "track.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace velmora {

class TrackCanvas : public QWidget {
    Q_OBJECT
public:
    explicit TrackCanvas(QWidget *parent = nullptr) : QWidget(parent) {}
    const QImage &picture() const { return m_picture; }
    void setPicture(const QImage &picture)
    {
        m_picture = picture;
        QWidget::update();
    }

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_picture;
};

class TrackWindow : public QWidget {
    Q_OBJECT
public:
    explicit TrackWindow(Session &session, QWidget *parent = nullptr);

    const track::TrackData &trackData() const { return m_track; }
    const track::TrackFacts &facts() const { return m_facts; }
    const track::TrackOverlay &overlay() const { return m_overlay; }
    // Draws the task's zones and the route scored against it.
    void setTask(const Task &task);
    // Reads a SeeYou CUP file and draws its task; false with a message text.
    bool loadTask(const QString &path, QByteArray &why);
    // "Task...": a SeeYou CUP file, read and scored.
    void taskButtonAction();
    // "Save picture...": the track as shown, at the window's size, as PNG, SVG or PDF by the
    // name's extension.
    void savePicture();
    // Writes it; empty on success, otherwise why not.
    QByteArray writePicture(const QString &path);

private:
    void rebuild();  // the flight changed
    void redraw();
    track::TrackStyle style() const;
    void cursorRow(int row);

    Session &m_session;
    track::TrackData m_track;
    track::TrackOverlay m_overlay;
    std::optional<Task> m_task;
    QByteArray m_taskResult;  // the task's result line
    track::TrackFacts m_facts;
    int m_cursorRow = 0;
    TrackCanvas *m_canvas = nullptr;
    QComboBox *m_colourBy = nullptr;
    QPushButton *m_taskButton = nullptr;
    QLabel *m_info = nullptr;
};

}  // namespace velmora
