#pragma once
// "Transmission Log": every step of a contest server upload, one line each.
#include <QByteArray>
#include <QWidget>

class QPlainTextEdit;

namespace velmora {

class tLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit tLogWindow(QWidget *parent = nullptr);

    // Replaces the text with this one line.
    void startLog(const QByteArray &line);
    // A CR and the line after whatever the text holds, typed text included.
    void appendLog(const QByteArray &line);
    // The whole text, lines separated by CR.
    QByteArray logText() const;

    QPlainTextEdit *tLog() const { return m_tLog; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showNewestLine();

    QPlainTextEdit *m_tLog;
};

}  // namespace velmora
