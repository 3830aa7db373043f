#pragma once
// Pieces the report form, the report page and the report list share: how a failure reads, the badges' texts
// and colours, the tinted chip, the screenshot picker and the snack bar that stays until it is dismissed.
#include "models/reports/ReportItem.h"
#include "widgets/common/ErrorText.h"
#include "widgets/common/ImagePicker.h"

#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

class Navigator;
class QLabel;
class QLayout;
class QScrollArea;

namespace report_view {

using error_text::errorTextForm;
// The same with its first "Exception: " removed (the form's and the pages' inline errors).
[[nodiscard]] QString inlineErrorText(const std::exception_ptr& error);

// The status as a badge shows it: every "_" a space.
[[nodiscard]] QString statusLabel(const QString& status);
// "Chat open", "Chat (n)" or "Chat closed"; "" while the team has opened no conversation.
[[nodiscard]] QString chatChipText(const ReportItem& report);
// The name a screenshot is uploaded under: "report_" + ms + "_" + the picked name with every character other
// than ASCII letters, digits, ".", "_" and "-" replaced by "_".
[[nodiscard]] QString uploadFileName(const QString& pickedName, qint64 epochMs);

[[nodiscard]] QColor typeColor(bool bug);  // red for a bug, violet for a suggestion
[[nodiscard]] QString typeEmoji(bool bug); // "🐞" or "💡"
[[nodiscard]] QString typeLabel(bool bug); // "Bug" or "Suggestion"

// "MMM d" (en_US) of the time in local time.
[[nodiscard]] QString shortDate(const QDateTime& time);

// Dresses a vertical-only scroll area of the report pages and gives it its content: a column of at most
// maxWidth, centred in wide windows.
QWidget* centredScrollColumn(QScrollArea* scroll, int maxWidth);
// Takes every item out of the layout; its widgets are hidden at once and deleted on a later turn.
void clearLayout(QLayout* layout);

} // namespace report_view

// A small rounded badge: an optional Material icon or emoji, then its text, both in one colour, on that
// colour at a light tint.
class TintChip : public QWidget {
    Q_OBJECT
public:
    // A longer text (a server's name, say) is cut with an ellipsis.
    static constexpr int kMaxWidth = 260;
    // icon: a Material icon name, or an emoji text when emoji is true; empty for none.
    TintChip(const QString& icon, const QString& text, const QColor& color, double tint,
             QWidget* parent = nullptr, bool emoji = false);
    [[nodiscard]] QString text() const { return _text; }
    [[nodiscard]] QColor color() const { return _color; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    QString _text;
    QColor _color;
    double _tint;
    bool _emoji;
};

// ---- the screenshot picker ----

namespace report_image {
// How the form asks for a screenshot: JPEG at quality 80, within 1920 x 1920.
[[nodiscard]] ImagePickOptions pickOptions();
} // namespace report_image

// A floating snack bar on the navigator that stays until its close button or its action is pressed: an icon,
// a white text and an action in the accent colour. One at a time: a new one replaces the last.
class ReportSnackBar : public QWidget {
    Q_OBJECT
public:
    static ReportSnackBar* show(Navigator& navigator, const QString& icon, const QString& text,
                                const QString& actionText, std::function<void()> action);
    [[nodiscard]] QString text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit ReportSnackBar(Navigator& navigator);
    void place();
    QPointer<Navigator> _navigator;
    QLabel* _text = nullptr;
};
