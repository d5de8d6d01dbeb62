#pragma once
// The flight data as a table model: one column per channel, one line per row. Cell texts are
// made when a cell is shown, so a table of any length opens at once.
#include "flightdata.h"

#include <QAbstractTableModel>

namespace velmora {

class FlightTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FlightTableModel(const FlightData &data, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The cell's text in the code page: Str of the value; the first cell carries "X" for a
    // dropped row and the bullet for a kept one in front of its number.
    QByteArray cellText(int row, int column) const;

    // The table takes its shape when it opens; these follow the store on purpose.
    // Rows firstRow (1-based) on are new or were read again (a followed file that grew; its
    // last line may have been completed).
    void rowsAppended(int firstRow);
    // The marks of every row changed (a new ratio).
    void marksChanged();

private:
    const FlightData &m_data;
    int m_rows;
    int m_columns;
};

}  // namespace velmora
