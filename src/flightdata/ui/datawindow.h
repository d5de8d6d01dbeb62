#pragma once
// The data table window: every row of the flight, dropped ones marked, one column per channel.
#include "session.h"

#include <QWidget>

class QPushButton;
class QTableView;

namespace velmora {

class FlightTableModel;

class data : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 728;
    static constexpr int kHeight = 644;

    explicit data(Session &session, QWidget *parent = nullptr);

    FlightTableModel *model() const { return m_model; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Session &m_session;
    QTableView *m_listBox1 = nullptr;
    FlightTableModel *m_model = nullptr;
    QPushButton *m_pb1 = nullptr;
};

// The window's title: "Flight Data" and the flight file's name.
QString tableTitle(const FlightData &flight);

}  // namespace velmora
