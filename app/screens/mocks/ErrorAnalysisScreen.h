#pragma once
// The user's recurring errors for one exam, one card per row, narrowed in memory by mistake-type chips.
// Built-in example rows carry a "Sample" pill.
#include "models/mocks/MockRecords.h"
#include "screens/mocks/MockInsightPage.h"

class CategoryPillBar;

class ErrorAnalysisScreen : public MockInsightPage {
    Q_OBJECT
public:
    explicit ErrorAnalysisScreen(std::function<void()> onBack = {}, QWidget* parent = nullptr);

    [[nodiscard]] const QList<ErrorAnalysisItem>& items() const { return _items; }
    [[nodiscard]] QString mistakeFilter() const { return _mistakeFilter; }
    void selectMistakeFilter(const QString& key);

protected:
    QCoro::Task<> fetchRows() override;
    void buildRows(QVBoxLayout* column) override;

private:
    void buildCards(QVBoxLayout* column);

    QList<ErrorAnalysisItem> _items;
    QString _mistakeFilter = QStringLiteral("ALL");
    QPointer<CategoryPillBar> _chips;
};
