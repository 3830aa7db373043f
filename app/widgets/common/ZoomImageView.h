#pragma once
// A picture fitted inside with a margin, zoomed with the wheel or the + and - keys (half size up to four times)
// and moved by dragging.
#include <QPixmap>
#include <QWidget>

class ZoomImageView : public QWidget {
    Q_OBJECT
public:
    explicit ZoomImageView(QWidget* parent = nullptr, int margin = 20);
    void setPixmap(const QPixmap& pixmap);
    [[nodiscard]] const QPixmap& pixmap() const { return _pixmap; }
    [[nodiscard]] double scale() const { return _scale; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPixmap _pixmap;
    int _margin;
    double _scale = 1;
    QPointF _offset;
    QPointF _drag;
};
