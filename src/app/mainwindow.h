#pragma once
// The main workflow window: locate the simulator's file, downsample, then table, plot,
// preferences, send and save, each step enabled once the one before it has succeeded.
#include "session.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace velmora {

class DisclosureTriangle;
class FlightFollower;
class Picture;

class main : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 259;
    static constexpr int kHeight = 549;

    explicit main(Session &session, QWidget *parent = nullptr);
    ~main() override;

    // Window properties.
    QString saveFile;    // the file chosen in the save dialog
    QString sourceFile;  // the file chosen in the open dialog
    int downsampleRatio = 10;
    bool prefsShown = false;
    qint64 charsRead = 0;

    // Handlers, named by control and event.
    void PushButton6_Action();  // "Locate source file"
    void PushButton3_Action();  // "Downsample Data"
    void PushButton4_Action();  // "Plot Data"
    void PushButton5_Action();  // "Send to Headquarters"
    void PushButton2_Action();  // "Save new file"
    void PushButton1_Action();  // "Quit"
    void RadioButton1_Action(int index);
    void dt1_Action();
    void dt2_Action();
    void PushButton7_Action();  // "Channels...": choose the channels again, before downsampling
    void PushButton8_Action();  // "Track...": the flight seen from above
    void saveIgc_Action();      // File > "Save as IGC..."
    void score_Action();        // File > "Score..."

    // File > Open and a file dropped on the window: starts over with the file at `path` in the
    // same run. The windows of the old flight close; a running step or upload refuses it with a
    // message. Also the way in for a file named on the command line.
    void openFlightFile(const QString &path);
    void FileOpen_Action();  // File > "Open...": the open dialog, then openFlightFile
    // File > "Follow File": keeps reading the file while the simulator appends to it.
    void FileFollow_Action(bool on);
    bool following() const { return m_follower != nullptr; }
    static constexpr int kFollowPollMs = 250;

    // True while a long step (read, downsample, save, send) runs.
    bool busy() const { return m_busy; }

signals:
    // "Quit" (button or menu) or the open dialog cancelled; the application decides.
    void quitRequested();
    // The About menu item; the application opens a new About window.
    void aboutRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    class StatusObserver;
    class BusyScope;

    void buildControls(QWidget *content);
    void buildMenus();
    void setStatus(const QByteArray &text);
    void setStatusColor(const QColor &color);
    void setBusyIndicator(bool running);
    void setSummary(const QString &text);
    // Back to the Waiting state for the next file: the old flight's windows close, its data goes.
    void startOver();
    // Why the flight cannot be replaced or reduced again now (a step or an upload runs); empty when it can.
    QByteArray flightInUse() const;
    void updateTitle();
    void followPoll();
    // Ends the following; a reason other than the end line is told in a message box.
    void stopFollowing(const QByteArray &reason = {}, bool ended = false);
    // The channel choice window over `names`; std::nullopt when cancelled. An accepted choice
    // is remembered by name for the next file.
    std::optional<QList<int>> chooseChannels(const QList<QByteArray> &names, const QList<int> &checked);

    Session &m_session;
    bool m_busy = false;
    bool m_closePending = false;  // closed while a step ran: closes when it ends
    std::optional<QList<int>> m_rereadColumns;  // set while PushButton7 reads the file again
    std::optional<QString> m_givenFile;         // set while openFlightFile reads its file

    QProgressBar *m_pb1 = nullptr;
    QLabel *m_taskText = nullptr;
    QLabel *m_remText = nullptr;
    QLabel *m_staticText1 = nullptr;
    QLabel *m_staticText2 = nullptr;
    QLabel *m_staticText3 = nullptr;
    DisclosureTriangle *m_dt1 = nullptr;
    DisclosureTriangle *m_dt2 = nullptr;
    QRadioButton *m_radio[4] = {};
    Picture *m_canvas1 = nullptr;
    Picture *m_canvas9 = nullptr;
    QPushButton *m_pushButton1 = nullptr;
    QPushButton *m_pushButton2 = nullptr;
    QPushButton *m_pushButton3 = nullptr;
    QPushButton *m_pushButton4 = nullptr;
    QPushButton *m_pushButton5 = nullptr;
    QPushButton *m_pushButton6 = nullptr;
    QPushButton *m_pushButton7 = nullptr;
    QPushButton *m_pushButton8 = nullptr;
    QAction *m_saveIgcAction = nullptr;
    QAction *m_scoreAction = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_followAction = nullptr;
    std::unique_ptr<FlightFollower> m_follower;
    QTimer *m_followTimer = nullptr;
    int m_appliedRatio = 0;  // the ratio of the last "Downsample Data"; 0 before it
    QAction *m_aboutAction = nullptr;
};

// The platform's nearest small sans-serif to the classic system fonts, at the given size.
QFont smallFont(int size, bool bold = false);

}  // namespace velmora
