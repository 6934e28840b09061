// The call log of a recording as a table: number, time, thread, call and
// result, divergent calls marked in colour with both answers in the tool
// tip. A filter model shows only the divergent calls.
#pragma once

#include "viewer_data.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

namespace k418replay {

class CallLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Number, Time, Thread, CallColumn, Result, ColumnCount };

    explicit CallLogModel(QObject *parent = nullptr);
    // The calls shown (kept, not copied; null shows none). Resets the model.
    void setCalls(const std::vector<ViewedCall> *calls);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The row of the last call recorded at or before timeUs; -1 when none.
    int lastRowAtOrBefore(uint64_t timeUs) const;
    const ViewedCall *call(int row) const;

private:
    const std::vector<ViewedCall> *calls_ = nullptr;
    std::vector<uint64_t> latestUs_;  // the latest recorded time up to each row
};

// Passes every row, or with onlyDivergent only the divergent calls.
class DivergenceFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setOnlyDivergent(bool on);
    bool onlyDivergent() const { return onlyDivergent_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool onlyDivergent_ = false;
};

// The name of a kind of divergence in the language shown.
QString KindText(Kind kind);
// What the tool tip of a divergent call says: each divergence with both
// answers, one a line.
QString DivergenceText(const ViewedCall &call);

}  // namespace k418replay
