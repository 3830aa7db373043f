#pragma once
// The home of the mock tests: the tier hero, shortcuts to the error analysis and weak topics, three headline
// figures, the mistake patterns and the recent mocks, with a floating "Log Mock Test" button. Figures the
// device cannot know show "—"; example mistake rows carry a "Sample" pill.
#include "models/mocks/MockRecords.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class ErrorBanner;
class GradientButton;
class PullToRefreshArea;
class QVBoxLayout;

class MockDashboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit MockDashboardScreen(std::function<void()> onBack = {}, QWidget* parent = nullptr);

    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] const MockDashboardData& data() const { return _data; }
    [[nodiscard]] const std::optional<QString>& error() const { return _error; }
    [[nodiscard]] int loadCount() const { return _loadCount; }

    QCoro::Task<> loadDashboard();
    // The floating button: opens the entry page; a save there reloads this page.
    void openEntry();

Q_SIGNALS:
    void loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void placeFab();
    QWidget* buildHero(QWidget* parent);
    QWidget* buildQuickActions(QWidget* parent);
    QWidget* buildKpis(QWidget* parent);
    QWidget* buildMistakes(QWidget* parent);
    QWidget* buildRecent(QWidget* parent);

    std::function<void()> _onBack;
    bool _isLoading = true;
    std::optional<QString> _error;
    MockDashboardData _data;
    int _loadCount = 0;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    GradientButton* _fab = nullptr;
    QWidget* _targetLabel = nullptr;
};
