#pragma once
// The report card of one mock test: the score hero, the retest banner, the sections, the mistake counts of its
// own attempts and a filterable question grid. The given record shows at once; the stored (or server) copy
// replaces it when the load answers, and a failed load keeps what is shown.
#include "models/mocks/MockTest.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class QVBoxLayout;
class QLabel;

class MockAnalysisScreen : public QWidget {
    Q_OBJECT
public:
    MockAnalysisScreen(QString mockId, std::optional<MockTest> initialMock, QWidget* parent = nullptr);

    [[nodiscard]] const std::optional<MockTest>& mock() const { return _mock; }
    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] QString selectedFilter() const { return _selectedFilter; }
    [[nodiscard]] int shownTileCount() const;

    void selectFilter(const QString& code);
    void refresh();

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<> _loadAnalysis();
    void render();
    void renderMatrix();
    QWidget* buildScoreHero(const MockTest& mock);
    QWidget* buildRetestBanner();
    QWidget* buildSections(const MockTest& mock);
    QWidget* buildDiagnostics(const MockTest& mock);
    QWidget* buildMatrixCard();

    QString _mockId;
    std::optional<MockTest> _mock;
    bool _isLoading = true;
    QString _selectedFilter = QStringLiteral("ALL");
    QWidget* _content = nullptr;
    QVBoxLayout* _contentLayout = nullptr;
    QWidget* _matrixCard = nullptr;
    QVBoxLayout* _matrixLayout = nullptr;
};
