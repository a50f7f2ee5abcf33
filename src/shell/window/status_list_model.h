// StatusListModel: the window's status lines as a three-column table ("Date/Time", "Status",
// "Text") for a list view. GUI thread only; engine threads reach it through QtStatusView.
// Appending to a list of more than 5000 lines first trims it to the newest 1000. Lines keep ids
// that never repeat, so rewriting a trimmed line does nothing.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <deque>

#include "status/status_view.h"

namespace tarko::window {

class StatusListModel : public QAbstractTableModel {
 public:
  using LineId = status::StatusView::LineId;

  explicit StatusListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // Lines hold the engine's 8-bit text; it is shown as UTF-8.
  LineId Append(const status::StatusLine& line);
  void Rewrite(LineId id, const status::StatusLine& line);
  const status::StatusLine& Line(int row) const { return lines_[static_cast<size_t>(row)].line; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  struct Entry {
    LineId id;
    status::StatusLine line;
    QString text;  // line.text converted once for display
  };
  void TrimForAppend();
  std::deque<Entry> lines_;  // ids ascend by one from front to back
  LineId nextId_ = 1;
};

}  // namespace tarko::window
