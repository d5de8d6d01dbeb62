#include "flighttablemodel.h"

#include "textutil.h"

#include <algorithm>

namespace velmora {

FlightTableModel::FlightTableModel(const FlightData &data, QObject *parent)
    : QAbstractTableModel(parent),
      m_data(data),
      m_rows(data.rowCount()),
      m_columns(std::clamp(data.channelCount(), 0, FlightData::kMaxChannels))
{
}

int FlightTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : m_rows;
}

int FlightTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QByteArray FlightTableModel::cellText(int row, int column) const
{
    // Table line i shows store row i + 1; a store that shrank since shows empty cells.
    const int r = row + 1;
    if (row < 0 || column < 0 || column >= m_columns || r > m_data.rowCount())
        return {};
    char buffer[40];
    char *out = buffer;
    if (column == 0)
        *out++ = m_data.dropped(r) ? 'X' : '\x95';  // the bullet of the code page
    // Store columns count from 1, so table column 0 reads value(r, 1); there the number lands
    // after the mark.
    out += strTo(m_data.value(r, column + 1), out);
    return QByteArray(buffer, out - buffer);
}

void FlightTableModel::rowsAppended(int firstRow)
{
    const int rows = m_data.rowCount();
    if (firstRow >= 1 && firstRow <= m_rows && m_columns > 0)
        emit dataChanged(index(firstRow - 1, 0), index(m_rows - 1, m_columns - 1), {Qt::DisplayRole});
    if (rows <= m_rows)
        return;
    beginInsertRows(QModelIndex(), m_rows, rows - 1);
    m_rows = rows;
    endInsertRows();
}

void FlightTableModel::marksChanged()
{
    if (m_rows > 0 && m_columns > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, 0), {Qt::DisplayRole});
}

QVariant FlightTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return fromCp1252(cellText(index.row(), index.column()));
}

QVariant FlightTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal) {
        // The name list may be shorter than the column count; a column past its end gets no title.
        if (section >= 0 && section < m_columns && section < int(m_data.channelNames.size()))
            return fromCp1252(m_data.channelNames[section]);
        return {};
    }
    return section + 1;
}

}  // namespace velmora
