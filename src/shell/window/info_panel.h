// InfoPanel: the band under the header with the local database, the gateway, the traffic and
// thread counts, and the two operator settings ("Max thread", "Low server load") anchored at its
// right edge.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QSpinBox;

namespace tarko::window {

inline constexpr int kInfoPanelHeight = 72;
inline constexpr int kMaxThreadMinimum = 1;
inline constexpr int kMaxThreadMaximum = 25;

class InfoPanel : public QWidget {
 public:
  explicit InfoPanel(QWidget* parent = nullptr);

  QLabel* MySQLServerLabel;
  QLabel* DWGatewayLabel;
  QLabel* CurrentTableListLabel;
  QLabel* DataInLabel;
  QLabel* DataOutLabel;
  QLabel* RunningThreadLabel;
  QSpinBox* MaxThreadSpinEdit;
  QCheckBox* LowServerLoadCheck;

 private:
  QWidget* BuildPairs();
  QWidget* BuildSettings();
};

}  // namespace tarko::window
