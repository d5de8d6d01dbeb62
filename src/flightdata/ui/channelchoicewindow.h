#pragma once
// The choice of the flight's channels among a file's columns: every name in file order with
// its column number, at most 20 checked; "First 20", "Contest set" and the last choice made.
#include <QByteArray>
#include <QDialog>
#include <QList>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace velmora {

class ChannelChoiceWindow : public QDialog {
    Q_OBJECT
public:
    // `checked`: the columns checked at first; `remembered`: the last choice (empty: none).
    ChannelChoiceWindow(const QList<QByteArray> &names, const QList<int> &checked, const QList<int> &remembered,
                        QWidget *parent = nullptr);

    // The checked columns, ascending.
    QList<int> columns() const;
    void setColumns(const QList<int> &columns);

private:
    void itemChanged(QListWidgetItem *item);
    void updateCount();

    QList<QByteArray> m_names;
    QList<int> m_remembered;
    QListWidget *m_list = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_ok = nullptr;
    bool m_setting = false;
};

}  // namespace velmora
