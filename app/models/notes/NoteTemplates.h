#pragma once
// The fixed catalogue of study templates a note can start from. Each body is markdown ending in a line break.
#include <QString>
#include <vector>

struct NoteTemplateItem {
    // The accent a template's card, icon and badge are drawn in; the sheet maps it to a theme shade.
    enum class Accent { sky, orange, violet, red };
    // The card's icon; the sheet maps it to an icon.
    enum class Glyph { openBook, layers, brain, target };

    QString id;
    QString title;
    QString description;
    Glyph icon = Glyph::openBook;
    Accent color = Accent::sky;
    QString category;
    QString noteTitle;
    QString subject;
    QString markdown;
};

// "cornell", "cheat_sheet", "feynman" and "error_log", in this order.
const std::vector<NoteTemplateItem>& noteTemplates();
