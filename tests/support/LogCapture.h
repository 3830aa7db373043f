#pragma once
// Collects the log lines written while it lives (all categories), for assertions on exact texts.
#include <QString>
#include <QStringList>

namespace testing_support {
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    [[nodiscard]] QStringList lines() const;
    [[nodiscard]] bool contains(const QString& exactLine) const;
    [[nodiscard]] bool containsPart(const QString& part) const;
    [[nodiscard]] int count(const QString& part) const;
    void clear();
};
} // namespace testing_support
