#pragma once
// A card's or a page's heading: an optional icon, a title over a subtitle (each cut with an ellipsis to the
// room it gets) and, at the right end, the heading's own controls.
#include <QString>
#include <QWidget>

class ElidedTextLabel;
class QHBoxLayout;
class QLabel;
class QPixmap;

class HeadingRow : public QWidget {
    Q_OBJECT
public:
    // Sizes and weights are the fonts' pixel sizes and CSS weights; a role is the style sheet's textRole
    // (none leaves the label's colour to the sheet's default).
    struct Look {
        int titleSize = 15;
        int titleWeight = 800;
        QString titleRole = QStringLiteral("primary");
        int subtitleSize = 12;
        int subtitleWeight = 500;
        QString subtitleRole = QStringLiteral("muted");
    };

    HeadingRow(const QString& title, const QString& subtitle, const Look& look, QWidget* parent = nullptr);

    // Shown before the texts.
    void setIcon(const QPixmap& pixmap);
    // Appended after the texts (and after any control added before).
    void addControl(QWidget* control, Qt::Alignment alignment = {});

    [[nodiscard]] ElidedTextLabel* titleLabel() const { return _title; }
    [[nodiscard]] ElidedTextLabel* subtitleLabel() const { return _subtitle; }

private:
    QHBoxLayout* _row = nullptr;
    QLabel* _icon = nullptr;
    ElidedTextLabel* _title = nullptr;
    ElidedTextLabel* _subtitle = nullptr;
};
