#pragma once
#include <QWidget>

class QTimer;

namespace velmora {

// "Headquarter reply:": the notice of a delivered report; closes itself after five seconds.
class hqreply : public QWidget {
    Q_OBJECT
public:
    explicit hqreply(QWidget *parent = nullptr);

    static constexpr int kLifetimeMs = 5000;

private:
    QTimer *m_timer;
};

}  // namespace velmora
