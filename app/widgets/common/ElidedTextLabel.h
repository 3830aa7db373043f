#pragma once
// One line of plain text cut with an ellipsis to the width it gets. The whole text stays the tooltip and the
// accessible name, so a narrow window hides nothing from a reader.
#include "widgets/common/CachedHintLabel.h"

#include <QString>

class ElidedTextLabel : public CachedHintLabel {
    Q_OBJECT
public:
    ElidedTextLabel(const QString& text, int pixelSize, int weight, QWidget* parent = nullptr);
    [[nodiscard]] QString fullText() const { return _full; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString _full;
};
