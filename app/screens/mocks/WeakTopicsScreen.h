#pragma once
// The topics where the user's mocks keep going wrong for one exam: a card per topic, critical below 40 %,
// each with a practice retest. Built-in example rows carry a "Sample" pill.
#include "models/mocks/MockRecords.h"
#include "screens/mocks/MockInsightPage.h"

class WeakTopicsScreen : public MockInsightPage {
    Q_OBJECT
public:
    explicit WeakTopicsScreen(std::function<void()> onBack = {}, QWidget* parent = nullptr);

    [[nodiscard]] const QList<MockWeakTopic>& weakTopics() const { return _weakTopics; }

protected:
    QCoro::Task<> fetchRows() override;
    void buildRows(QVBoxLayout* column) override;

private:
    QList<MockWeakTopic> _weakTopics;
};
