/*
 * Presents a vector of ViewedCall held elsewhere as a Qt table. setCalls keeps the pointer and, on
 * each reset, computes the running maximum of call times. lastRowAtOrBefore binary-searches that
 * maximum. data maps each column and role to text, alignment, colours for divergent calls, and
 * tool tips built by DivergenceText. DivergenceFilter asks the source model's call() for each row,
 * so the vector must stay valid while it is set.
 */
#include "call_log_model.h"

#include <QBrush>
#include <QColor>
#include <QLocale>
#include <algorithm>

namespace k418replay {

QString KindText(Kind kind)
{
    switch (kind) {
        case Kind::Result:
            return CallLogModel::tr("Ergebnis");
        case Kind::Status:
            return CallLogModel::tr("Status");
        case Kind::Position:
            return CallLogModel::tr("Position");
        case Kind::Feed:
            return CallLogModel::tr("Vorschub");
        case Kind::Memory:
            return CallLogModel::tr("Speicher");
    }
    // Reached only for a value outside the named cases.
    return {};
}

QString DivergenceText(const ViewedCall &call)
{
    QStringList lines;
    for (const Divergence &d : call.divergences)
        lines << CallLogModel::tr("%1: aufgezeichnet %2, nachgespielt %3")
                     .arg(KindText(d.kind), QString::fromStdString(d.recorded),
                          QString::fromStdString(d.replayed));
    return lines.join(QLatin1Char('\n'));
}

CallLogModel::CallLogModel(QObject *parent) : QAbstractTableModel(parent) {}

void CallLogModel::setCalls(const std::vector<ViewedCall> *calls)
{
    // The reset bracket makes attached views and proxies drop every old row and index.
    beginResetModel();
    calls_ = calls;
    latestUs_.clear();
    if (calls_ != nullptr) {
        latestUs_.reserve(calls_->size());
        uint64_t latest = 0;
        for (const ViewedCall &c : *calls_) {
            // Example: times 5, 3, 8 give 5, 5, 8; the sequence never falls, which upper_bound
            // needs.
            latest = std::max(latest, c.timeUs);
            latestUs_.push_back(latest);
        }
    }
    endResetModel();
}

int CallLogModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no item has children.
    return parent.isValid() || calls_ == nullptr ? 0 : static_cast<int>(calls_->size());
}

int CallLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const ViewedCall *CallLogModel::call(int row) const
{
    // Out-of-range rows give null, which data and the filter turn into nothing.
    if (calls_ == nullptr || row < 0 || row >= static_cast<int>(calls_->size()))
        return nullptr;
    return &(*calls_)[static_cast<size_t>(row)];
}

QVariant CallLogModel::data(const QModelIndex &index, int role) const
{
    const ViewedCall *c = call(index.row());
    if (c == nullptr)
        return {};
    const bool divergent = !c->divergences.empty();
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case Number:
                    return QString::number(c->number);
                case Time:
                    // Microseconds to seconds with six decimals in the current locale: 1500000
                    // becomes 1.500000, or 1,500000 in a German locale.
                    return QLocale().toString(static_cast<double>(c->timeUs) / 1e6, 'f', 6);
                case Thread:
                    return QString::number(c->thread);
                case CallColumn:
                    return QString::fromStdString(c->text);
                case Result:
                    return QString::number(c->result);
                default:
                    return {};
            }
        case Qt::TextAlignmentRole:
            if (index.column() == CallColumn)
                return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
            // Every column but the call text is numeric and aligned right.
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        case Qt::BackgroundRole:
            if (divergent)
                return QBrush(QColor(255, 215, 215));
            return {};
        case Qt::ForegroundRole:
            if (divergent)
                return QBrush(QColor(160, 0, 0));
            return {};
        case Qt::ToolTipRole:
            // A divergent call shows both answers; any other its whole
            // text, which the column may cut.
            if (divergent)
                return DivergenceText(*c);
            if (index.column() == CallColumn)
                return QString::fromStdString(c->text);
            return {};
        default:
            return {};
    }
}

QVariant CallLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
        case Number:
            return tr("Nr.");
        case Time:
            return tr("Zeit [s]");
        case Thread:
            return tr("Thread");
        case CallColumn:
            return tr("Aufruf");
        case Result:
            return tr("Ergebnis");
        default:
            return {};
    }
}

int CallLogModel::lastRowAtOrBefore(uint64_t timeUs) const
{
    // Calls of several threads may stand a little out of their times'
    // order in the recording: the search runs over the latest time so far.
    const auto after = std::upper_bound(latestUs_.begin(), latestUs_.end(), timeUs);
    // Example: with 5, 5, 8 and timeUs 6, upper_bound points to index 2, giving row 1; timeUs 4
    // gives index 0 and so -1.
    return static_cast<int>(after - latestUs_.begin()) - 1;
}

void DivergenceFilter::setOnlyDivergent(bool on)
{
    // An unchanged setting skips the re-filtering.
    if (on == onlyDivergent_)
        return;
    onlyDivergent_ = on;
    // Runs filterAcceptsRow again for every source row.
    invalidateFilter();
}

bool DivergenceFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (!onlyDivergent_)
        return true;
    // The source model must be a CallLogModel.
    const auto *log = static_cast<const CallLogModel *>(sourceModel());
    const ViewedCall *c = log->call(sourceRow);
    return c != nullptr && !c->divergences.empty();
}

}  // namespace k418replay
