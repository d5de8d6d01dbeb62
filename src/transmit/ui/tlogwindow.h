#pragma once
// "Transmission Log": every step of a contest server upload, one line each.
#include <QByteArray>
#include <QByteArrayList>
#include <QTimer>
#include <QWidget>

class QPlainTextEdit;

namespace velmora {

class tLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit tLogWindow(QWidget *parent = nullptr);

    // Replaces the text with this one line.
    void startLog(const QByteArray &line);
    // A CR and the line after whatever the text holds, typed text included. Lines that come
    // quickly (one per data line of an upload) reach the field together, at most at about the
    // screen's rate, so the upload does not wait for a layout and a repaint per line.
    void appendLog(const QByteArray &line);
    // The whole text, lines separated by CR.
    QByteArray logText() const;

    QPlainTextEdit *tLog() const { return m_tLog; }

    static constexpr int kFlushMs = 20;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void flushPending() const;
    void showNewestLine() const;

    QPlainTextEdit *m_tLog;
    mutable QByteArrayList m_pending;
    QTimer m_flushTimer;
};

}  // namespace velmora
