// HeaderBar: the band across the top of the window with the agent's caption (white, bold 12 pt)
// and a picture at its right end.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;

namespace tarko::window {

inline constexpr char kHeaderCaption[] = " Tarko Datacenter Synchronize agent XE Release 13.1";
inline constexpr int kHeaderHeight = 37;

class HeaderBar : public QFrame {
 public:
  explicit HeaderBar(QWidget* parent = nullptr);
  QString Caption() const;
  void AppendToCaption(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* caption_;
};

}  // namespace tarko::window
