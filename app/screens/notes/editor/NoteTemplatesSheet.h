#pragma once
// "Study Templates": the four templates as cards. A choice closes the sheet first and then reports the
// template, so whatever the editor opens next shows over the page, not over the sheet. Dismissing it reports
// nothing.
#include "models/notes/NoteTemplates.h"
#include "widgets/navigation/OverlayCard.h"

#include <functional>

class NoteTemplatesSheet : public OverlayCard {
    Q_OBJECT
public:
    explicit NoteTemplatesSheet(std::function<void(const NoteTemplateItem&)> onTemplateSelected,
                                QWidget* parent = nullptr);

    [[nodiscard]] static QColor accentColor(NoteTemplateItem::Accent accent);
    [[nodiscard]] static QString iconName(NoteTemplateItem::Glyph glyph);

private:
    std::function<void(const NoteTemplateItem&)> _onTemplateSelected;
};
