#pragma once
// A password's strength: three equal bars lit from the left by the score (0..3), in the level's colour, with
// the level's text under them (CredentialRules::strengthLabel). The "score" property holds the score.
#include <QWidget>

class QLabel;

class StrengthMeter : public QWidget {
    Q_OBJECT
public:
    explicit StrengthMeter(QWidget* parent = nullptr);

    void setScore(int score);
    [[nodiscard]] int score() const { return _score; }
    [[nodiscard]] QColor levelColor() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _bars = nullptr;
    QLabel* _label = nullptr;
    int _score = -1;
};
