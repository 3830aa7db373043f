#pragma once
// Quick Formula Sheets: a read-only library of formula cards. The stored list (a screenful before the first paint,
// the rest right after), the server's list when it has one, five built-in samples when neither has any. Search
// (title and formula), subject chips, and a copy button per card.
#include "models/learning/FormulaItem.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class SubjectCardList;
struct ContentSource;

class FormulaSheetsScreen : public QWidget {
    Q_OBJECT
public:
    explicit FormulaSheetsScreen(QWidget* parent = nullptr);

    [[nodiscard]] static const QStringList& subjects();
    [[nodiscard]] static QList<FormulaItem> samples();
    [[nodiscard]] static ContentSource source();
    [[nodiscard]] static QList<FormulaItem> filtered(const QList<FormulaItem>& sheets, const QString& subject,
                                                     const QString& query);

    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] const QList<FormulaItem>& sheets() const { return _sheets; }
    [[nodiscard]] QString selectedSubject() const { return _selectedSubject; }
    void selectSubject(const QString& subject);
    void setSearchQuery(const QString& text);
    void copyFormula(const FormulaItem& item);
    QCoro::Task<> _loadFormulas();

Q_SIGNALS:
    void backRequested();
    void loadFinished();

private:
    void render();
    void renderList();
    void readRestOfStore();
    QWidget* buildFormulaCard(const FormulaItem& item, QWidget* parent);

    bool _isLoading = true;
    // Stored sheets past the first screenful are still to be read (right after the first paint).
    bool _restPending = false;
    QString _selectedSubject = QStringLiteral("ALL");
    QString _searchQuery;
    QList<FormulaItem> _sheets;
    // The sheets the subject and the search leave, in order: the cards are built from these as they show.
    QList<FormulaItem> _shown;

    SubjectCardList* _list = nullptr;
    QLineEdit* _search = nullptr;
};
