/*
 * Builds the header band from a caption label that takes the spare width and a picture at the
 * right, and paints a left-to-right blue gradient behind them. The caption text is kept only in
 * its label, so reading or extending it goes straight to that widget.
 */
#include "shell/window/header_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include "shell/window/window_pictures.h"

namespace tarko::window {

HeaderBar::HeaderBar(QWidget* parent) : QFrame(parent) {
  setFixedHeight(kHeaderHeight);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 0, 0, 0);
  caption_ = new QLabel(QString::fromLatin1(kHeaderCaption), this);
  caption_->setObjectName(QStringLiteral("HeaderCaption"));
  QFont font = caption_->font();
  font.setPointSize(12);
  font.setBold(true);
  caption_->setFont(font);
  QPalette palette = caption_->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  caption_->setPalette(palette);
  layout->addWidget(caption_, 1);

  // The 58 x 50 picture keeps its width; the band's height crops it.
  auto* picture = new QLabel(this);
  picture->setPixmap(HeaderPicture());
  picture->setFixedSize(58, kHeaderHeight);
  picture->setAlignment(Qt::AlignCenter);
  layout->addWidget(picture);
}

QString HeaderBar::Caption() const {
  return caption_->text();
}

void HeaderBar::AppendToCaption(const QString& text) {
  caption_->setText(caption_->text() + text);
}

void HeaderBar::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  QLinearGradient gradient(rect().topLeft(), rect().topRight());
  gradient.setColorAt(0, QColor(0, 51, 128));
  gradient.setColorAt(1, QColor(0, 128, 255));
  // The gradient must go down before the base class draws the frame, or it would cover the frame.
  // Child widgets are painted after their parent, so the caption and picture end up on top.
  painter.fillRect(rect(), gradient);
  QFrame::paintEvent(event);
}

}  // namespace tarko::window
