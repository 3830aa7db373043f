#pragma once
// The coach's small text notation turned into structure, line by line: gaps, two heading kinds, bullets,
// numbered items and paragraphs, with bold, italic and code spans inside. The widgets only draw this
// structure, each piece as plain text, so nothing in a reply is ever interpreted as markup, a link or an image.
// Linear in the length of the text, whatever it holds.
#include <QList>
#include <QString>

struct CoachSpan {
    enum class Kind { Plain, Bold, Italic, Code };
    Kind kind = Kind::Plain;
    QString text;
    bool operator==(const CoachSpan&) const = default;
};

struct CoachBlock {
    enum class Kind { Gap, SmallHeading, Heading, Bullet, Numbered, Paragraph };
    Kind kind = Kind::Paragraph;
    QString text;            // headings: the heading text
    QString badge;           // numbered items: the digits as written ("•" when the item could not be split)
    QList<CoachSpan> spans;  // bullets, numbered items, paragraphs
};

class CoachTextFormatter {
public:
    [[nodiscard]] static QList<CoachBlock> blocks(const QString& text);
    [[nodiscard]] static CoachBlock block(const QString& line);
    [[nodiscard]] static QList<CoachSpan> spans(const QString& text);
};
