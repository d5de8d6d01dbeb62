#include "transmitter.h"

#include "extrasettings.h"
#include "package.h"
#include "transmitsettings.h"
#include "textutil.h"
#include "tlogwindow.h"
#include "uploadclient.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpSocket>

namespace velmora {
namespace {

QFont controlFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(10);  // the layout is measured for 9-point text at 72 dpi
    return font;
}

// The parent owns the label and deletes it; the same holds for the two helpers below.
QLabel *staticText(QWidget *parent, const char *name, const char *text, QRect rect, bool right = false)
{
    auto *label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(rect);
    label->setFont(controlFont());
    // setAlignment replaces both directions, so the vertical centring a label starts with has to
    // be given again.
    if (right)
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLineEdit *editField(QWidget *parent, const char *name, QRect rect)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(rect);
    edit->setFont(controlFont());
    return edit;
}

QPushButton *pushButton(QWidget *parent, const char *name, const char *text, QRect rect)
{
    auto *button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(rect);
    button->setFont(controlFont());
    return button;
}

}  // namespace

transmitter::transmitter(Session &session, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_session(session)
{
    setObjectName(QStringLiteral("transmitter"));
    setWindowTitle(QStringLiteral("Contest Server Upload"));
    setFixedSize(352, 292);

    staticText(this, "StaticText2", "Server IP:", {13, 16, 70, 12});
    m_serverName = editField(this, "serverName", {85, 13, 248, 18});
    staticText(this, "StaticText1", "Listener running on Port:", {149, 44, 124, 12});
    m_portVal = editField(this, "portVal", {284, 41, 49, 18});
    m_portVal->setText(QStringLiteral("83"));
    const QString settingsPath = extraSettingsPath(session.prefsPath);
    ExtraSettings extra;
    if (!session.prefsPath.isEmpty() && loadExtraSettings(settingsPath, extra)) {
        if (const QByteArray port = transmitSettingsFrom(extra).port; !port.isEmpty())
            m_portVal->setText(QString::fromLatin1(port));  // the port of the last connection
    }
    staticText(this, "StaticText4", "Server Reply:", {13, 75, 70, 12});
    m_replyText = staticText(this, "replyText", "---", {85, 75, 248, 12});
    auto *separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("Separator1"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(13, 96, 330, 4);
    staticText(this, "StaticText5", "Pilot ID: ", {23, 123, 60, 12}, true);
    m_pid = editField(this, "PID", {85, 120, 105, 18});
    staticText(this, "StaticText6", "Sig.", {200, 123, 23, 12}, true);
    m_sig = editField(this, "SIG", {228, 120, 105, 18});
    staticText(this, "StaticText3", "Data sent:", {20, 165, 60, 12}, true);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setGeometry(85, 166, 248, 12);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_connectButt = pushButton(this, "connectButt", "Re-Connect", {142, 252, 86, 20});
    m_sendButton = pushButton(this, "sendButton", "Send", {247, 252, 86, 20});

    m_client = new UploadClient(session.globals, this);
    connect(m_pid, &QLineEdit::textChanged, this, [this](const QString &t) { m_client->setPilotId(toCp1252(t)); });
    connect(m_sig, &QLineEdit::textChanged, this, [this](const QString &t) { m_client->setSignature(toCp1252(t)); });
    connect(m_client, &UploadClient::logStarted, this, &transmitter::startLog);
    connect(m_client, &UploadClient::logAppended, this, &transmitter::appendLog);
    connect(m_client, &UploadClient::replyTextChanged, this,
            [this](const QByteArray &text) { m_replyText->setText(fromCp1252(text)); });
    // The bar moves at about the screen's rate, not once per data line: a repaint per line
    // would cost the upload more than the line itself.
    m_progressTimer.setSingleShot(true);
    m_progressTimer.setInterval(kProgressRepaintMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &transmitter::showProgress);
    connect(m_client, &UploadClient::progressed, this, [this](int steps) {
        m_pendingSteps += steps;
        if (!m_progressTimer.isActive())
            m_progressTimer.start();
    });
    connect(m_client, &UploadClient::uploadComplete, this, [this] { endOfUpload(true); });
    connect(m_client, &UploadClient::dialogueFailed, this, [this] { endOfUpload(false); });
    connect(m_connectButt, &QPushButton::clicked, this, [this] { requestConnection(false); });
    // The reply line tells the state of the attempt, not of an earlier connection.
    connect(&m_client->socket(), &QTcpSocket::connected, this, [this] { m_connecting = false; });
    connect(m_client, &UploadClient::connectionFailed, this, [this] {
        if (!m_connecting)
            return;
        m_connecting = false;
        m_replyText->setText(QStringLiteral("NOT CONNECTED"));
    });
    connect(&session.events, &FlightEvents::replaced, this, &transmitter::followFlight);
    connect(&session.events, &FlightEvents::reduced, this, &transmitter::followFlight);
    connect(&session.events, &FlightEvents::rowsAppended, this, &transmitter::followFlight);
    connect(m_sendButton, &QPushButton::clicked, this, &transmitter::sendButtonAction);

    // Open: a new window is not connected yet and takes the address and the row count of now.
    session.globals.connected = false;
    m_serverName->setText(fromCp1252(session.globals.prefs.contestServer));
    m_progress->setMaximum(transmittedRowCount(session.globals.flight));
}

void transmitter::requestConnection(bool storePort)
{
    if (!m_session.logWindow)
        m_session.logWindow = new tLogWindow(m_session.mainWindow);
    m_session.logWindow->show();
    const QByteArray portText = toCp1252(m_portVal->text());
    if (storePort)
        m_session.globals.serverPort = portFromText(portText);
    rememberPort(portText);
    m_connecting = true;
    m_replyText->setText(QStringLiteral("Connecting..."));
    m_client->requestConnection(toCp1252(m_serverName->text()), portText);
}

void transmitter::rememberPort(const QByteArray &portText)
{
    if (m_session.prefsPath.isEmpty())
        return;
    const QString path = extraSettingsPath(m_session.prefsPath);
    ExtraSettings extra;
    if (!loadExtraSettings(path, extra))
        return;  // a file that cannot be read is not replaced by one that holds only this
    TransmitSettings transmit = transmitSettingsFrom(extra);
    bool ok = false;
    const int port = portText.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535 || transmit.port == QByteArray::number(port))
        return;
    transmit.port = QByteArray::number(port);
    storeTransmitSettings(extra, transmit);
    saveExtraSettings(path, extra);  // a port not remembered costs the user one retyping
}

bool transmitter::uploading() const
{
    const UploadPosition &at = m_client->position();
    return m_session.globals.connected && m_client->socket().state() == QAbstractSocket::ConnectedState
        && (at.packageRow > 0 || at.endSent);
}

void transmitter::followFlight()
{
    if (uploading())
        return;  // the rows of this upload are not changed while it runs (the main window sees to it)
    m_pendingSteps = 0;
    m_progress->setRange(0, transmittedRowCount(m_session.globals.flight));
    m_progress->setValue(0);
}

void transmitter::showProgress()
{
    // endOfUpload also calls this directly, when the timer may still be running.
    m_progressTimer.stop();
    if (m_pendingSteps == 0)
        return;
    // Beyond the maximum (a second upload in the same window) the bar stays full.
    const qint64 value = qint64(m_progress->value()) + m_pendingSteps;
    m_pendingSteps = 0;
    // With a maximum of 40, a value of 38 and 5 pending steps the sum is 43 and the bar is set to
    // 40. The limit is applied in 64 bits, before the cast to int.
    m_progress->setValue(int(qMin<qint64>(value, m_progress->maximum())));
}

void transmitter::endOfUpload(bool complete)
{
    // Steps still waiting for the timer are shown first, so no late repaint moves the bar after
    // the end.
    showProgress();
    // With no row to send the bar has no range and shows itself busy; the step has ended, so
    // it shows full (sent) or empty (given up) instead.
    if (m_progress->minimum() == m_progress->maximum()) {
        m_progress->setRange(0, 1);
        m_progress->setValue(complete ? 1 : 0);
    }
}

void transmitter::sendButtonAction()
{
    // No check here: without a connection the client itself reports "NOT CONNECTED" and logs the
    // reason.
    m_client->send();
}

void transmitter::startLog(const QByteArray &line)
{
    // The log window is looked up for each line. When there is none, the cast gives null, the line
    // is dropped and the upload goes on.
    if (auto *log = qobject_cast<tLogWindow *>(m_session.logWindow.data()))
        log->startLog(line);
}

void transmitter::appendLog(const QByteArray &line)
{
    if (auto *log = qobject_cast<tLogWindow *>(m_session.logWindow.data()))
        log->appendLog(line);
}

void sendToContestServer(Session &session)
{
    auto *window = qobject_cast<transmitter *>(session.transmitterWindow.data());
    if (!window) {
        // The constructor clears the connected flag, so a new window always passes the test below
        // and connects.
        window = new transmitter(session, session.mainWindow);
        session.transmitterWindow = window;
    }
    // An open connection is left alone, because requestConnection would drop it and start the log
    // again.
    if (session.globals.connected)
        return;
    window->show();
    window->requestConnection(true);
}

}  // namespace velmora
