#pragma once
// Small pieces the feature screens share: the delete confirmation, the empty state, the category pill row and
// the screen header block.
#include "widgets/navigation/OverlayCard.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QStringList>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QScrollArea;

// "Delete <itemLabel>?" with message, "Cancel" and "Delete"; true only for "Delete" (a dismissal is false).
QCoro::Task<bool> showConfirmDeleteDialog(QWidget* context, QString itemLabel, QString message);

// The card showConfirmDeleteDialog opens: it closes with true for "Delete" and false for "Cancel".
class ConfirmDeleteDialog : public OverlayCard {
    Q_OBJECT
public:
    ConfirmDeleteDialog(const QString& itemLabel, const QString& message, QWidget* parent = nullptr);

protected:
    [[nodiscard]] CardDecoration decoration() const override;
};

// A centred icon in a ringed circle, a bold title and a message.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& icon, const QString& title, const QString& message, int verticalPadding = 40,
                   QWidget* parent = nullptr);
};

// A horizontally scrolling row of category pills; "Name (n)" when counts holds the category.
class CategoryPillBar : public QWidget {
    Q_OBJECT
public:
    CategoryPillBar(const QStringList& categories, const QString& selected, std::function<void(QString)> onSelected,
                    const QHash<QString, int>& counts = {}, int padding = 0, QWidget* parent = nullptr);
    [[nodiscard]] QStringList pillTexts() const;
    [[nodiscard]] QString selectedCategory() const { return _selected; }
    // Marks another pill as the chosen one in place, for a screen that narrows its list without building the
    // bar again (keyboard focus stays on the pill). A category that is not in the bar leaves none chosen.
    void setSelectedCategory(const QString& category);
    // The look of a page's own filter chips rather than the shared pill row's, by the name the style sheet knows:
    // "choice" (the chosen chip's label black on its sky-blue fill), "violet" (the chosen chip violet on a violet
    // tint).
    void setChipLook(const QString& look);

private:
    QString _selected;
    QList<QWidget*> _pills;
    QStringList _categories;
};

// Breadcrumb, then a tinted icon tile beside the title and the subtitle.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(const QString& breadcrumb, const QString& title, const QString& subtitle, const QString& icon,
                  const QColor& accent, QWidget* parent = nullptr);
};
