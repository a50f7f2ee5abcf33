/*
 * Paints one drum shape, scaled to whatever box it is given, onto transparent pixmaps. The header
 * picture is a single pixmap of fixed size, while the icon bundles the same drawing at several
 * sizes. Both create QPixmap objects, so a QGuiApplication must exist first.
 */
#include "shell/window/window_pictures.h"

#include <QPainter>

namespace tarko::window {

namespace {

// A database drum with two arrows: the agent's sign.
void DrawDrum(QPainter& painter, const QRectF& box) {
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal w = box.width();
  const qreal h = box.height();
  // The body gives up half a lid at each end, which keeps both ellipses inside the box: at height
  // 38 the lid is 8.36 and the body runs from 4.18 to 33.82.
  const qreal lid = h * 0.22;
  const QRectF body(box.left() + w * 0.15, box.top() + lid / 2, w * 0.7, h - lid);
  painter.setPen(QPen(QColor(20, 40, 90), 1.5));
  painter.setBrush(QColor(230, 240, 255));
  painter.drawRect(body);
  painter.drawEllipse(QRectF(body.left(), body.bottom() - lid / 2, body.width(), lid));
  // The lid is painted after the body so that its fill covers the body's top edge.
  painter.setBrush(QColor(255, 200, 40));
  painter.drawEllipse(QRectF(body.left(), body.top() - lid / 2, body.width(), lid));
  painter.setPen(QPen(QColor(0, 160, 60), 2.5));
  const qreal midX = body.center().x();
  painter.drawLine(QPointF(midX - w * 0.12, body.center().y() + h * 0.18),
                   QPointF(midX - w * 0.12, body.center().y() - h * 0.12));
  painter.setPen(QPen(QColor(220, 40, 40), 2.5));
  painter.drawLine(QPointF(midX + w * 0.12, body.center().y() - h * 0.12),
                   QPointF(midX + w * 0.12, body.center().y() + h * 0.18));
}

}  // namespace

QPixmap HeaderPicture() {
  QPixmap pixmap(58, 50);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  DrawDrum(painter, QRectF(10, 6, 38, 38));
  return pixmap;
}

QIcon AgentIcon() {
  QIcon icon;
  for (int size : {16, 32, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawDrum(painter, QRectF(0, 0, size, size));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace tarko::window
