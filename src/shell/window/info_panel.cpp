/*
 * Builds the information band: a fixed-size block of caption and value labels at hand-set
 * coordinates on the left, and a small grid with the operator's controls on the right. The
 * constructor puts both in one row with a stretch between them, so extra window width goes into
 * the gap. The panel sets only the starting texts and states; the owning form updates the labels
 * and connects the controls through the public pointers.
 */
#include "shell/window/info_panel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

namespace tarko::window {

namespace {

constexpr int kRowHeight = 17;
constexpr int kTrafficValueWidth = 110;

QLabel* AddCaption(QWidget* parent, const char* text, int x, int y) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->move(x, y);
  // No layout manages these labels, so each must be sized to its text here or it would keep a
  // default size.
  label->adjustSize();
  return label;
}

QLabel* AddValue(QWidget* parent, const char* name, const char* text, int x, int y,
                 const QColor& colour, int width, Qt::Alignment alignment) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  label->setAlignment(alignment | Qt::AlignVCenter);
  // The size is fixed, so a longer text set later is cut off and does not move its neighbours.
  // Rows start 19 pixels apart (12, 31, 50) and are 17 high, so they do not overlap.
  label->setGeometry(x, y, width, kRowHeight);
  return label;
}

}  // namespace

InfoPanel::InfoPanel(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kInfoPanelHeight);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 8, 0);
  // The public widget pointers have no initializers; BuildPairs and BuildSettings set them, so
  // none may be read before both have run.
  layout->addWidget(BuildPairs());
  layout->addStretch(1);
  layout->addWidget(BuildSettings(), 0, Qt::AlignTop | Qt::AlignRight);
}

QWidget* InfoPanel::BuildPairs() {
  auto* pairs = new QWidget(this);
  pairs->setFixedSize(466 + kTrafficValueWidth + 4, kInfoPanelHeight);
  const Qt::Alignment left = Qt::AlignLeft;
  const Qt::Alignment right = Qt::AlignRight;
  AddCaption(pairs, "Wardex Database", 12, 12);
  // Values in the left column must end before the second captions at x 355: 156 + 195 gives 351.
  MySQLServerLabel =
      AddValue(pairs, "MySQLServerLabel", "MySQLServerLabel", 156, 12, Qt::black, 195, left);
  AddCaption(pairs, "Data warehouse gateway", 12, 31);
  DWGatewayLabel = AddValue(pairs, "DWGatewayLabel", "-----", 156, 31, Qt::red, 195, left);
  AddCaption(pairs, "Current table", 12, 50);
  CurrentTableListLabel =
      AddValue(pairs, "CurrentTableListLabel", "-----", 156, 50, QColor(0, 128, 255), 187, left);
  AddCaption(pairs, "Data In", 355, 12);
  DataInLabel = AddValue(pairs, "DataInLabel", "0.0", 466, 12, Qt::blue, kTrafficValueWidth, right);
  AddCaption(pairs, "Data Out", 355, 31);
  DataOutLabel =
      AddValue(pairs, "DataOutLabel", "0.0", 466, 31, QColor(0, 128, 0), kTrafficValueWidth, right);
  AddCaption(pairs, "Running thread", 355, 50);
  RunningThreadLabel = AddValue(pairs, "RunningThreadLabel", "0.0", 466, 50, QColor(255, 0, 128),
                                kTrafficValueWidth, right);
  return pairs;
}

QWidget* InfoPanel::BuildSettings() {
  auto* settings = new QWidget(this);
  auto* grid = new QGridLayout(settings);
  grid->setContentsMargins(0, 8, 0, 0);
  grid->setVerticalSpacing(6);
  grid->addWidget(new QLabel(QStringLiteral("Max thread"), settings), 0, 0);
  MaxThreadSpinEdit = new QSpinBox(settings);
  MaxThreadSpinEdit->setObjectName(QStringLiteral("MaxThreadSpinEdit"));
  // The spin box clamps to this range: setValue(40) gives 25 and setValue(0) gives 1.
  MaxThreadSpinEdit->setRange(kMaxThreadMinimum, kMaxThreadMaximum);
  MaxThreadSpinEdit->setAlignment(Qt::AlignCenter);
  MaxThreadSpinEdit->setFixedWidth(52);
  grid->addWidget(MaxThreadSpinEdit, 0, 1);
  LowServerLoadCheck = new QCheckBox(QStringLiteral("Low server load"), settings);
  LowServerLoadCheck->setObjectName(QStringLiteral("LowServerLoadCheck"));
  // Set before the form connects to toggled, so this change reaches no handler; the form copies
  // the state out when it is first shown.
  LowServerLoadCheck->setChecked(true);
  grid->addWidget(LowServerLoadCheck, 1, 0, 1, 2);
  return settings;
}

}  // namespace tarko::window
