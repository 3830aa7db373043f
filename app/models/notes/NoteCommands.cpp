/*
 * Edits a copy of the block's text and returns it with the new selection, leaving the value passed
 * in untouched. Each command first brings the selection into the text's range and settles what a
 * missing cursor means. The line commands then find the line's bounds with commandLineAround, and
 * results that need only a cursor pass through commandCursorAt, which keeps it inside the new
 * text.
 */
#include "models/notes/NoteCommands.h"

#include <algorithm>

namespace NoteCommands {

namespace {

struct CommandLine {
    int start = 0;
    int end = 0;
};

// The line around position c: from one past the last break before c to the first break at or after c.
CommandLine commandLineAround(const QString& text, int c) {
    CommandLine line;
    // Position 0 is handled apart because lastIndexOf takes -1 as "from the last character". When
    // no break is found, -1 + 1 gives the text's start. In "ab\ncd", position 2 yields 0-2 and
    // position 3 yields 3-5.
    line.start = c == 0 ? 0 : int(text.lastIndexOf(u'\n', c - 1)) + 1;
    const qsizetype end = text.indexOf(u'\n', c);
    line.end = end < 0 ? int(text.size()) : int(end);
    return line;
}

TextEdit commandCursorAt(QString text, int cursor) {
    cursor = std::clamp(cursor, 0, int(text.size()));
    return {std::move(text), cursor, cursor};
}

// One leading line marker: "#"s, ">", "-" or digits with ".", each with the white space after it.
int commandLeadingMarkerLength(QStringView line) {
    // White space after the marker is optional: "##a" gives 2 and "12.  a" gives 5. Digits without
    // a dot give 0, as does an indented marker, because the first character decides.
    int i = 0;
    const int n = int(line.size());
    const auto skipSpace = [&] {
        while (i < n && line[i].isSpace()) ++i;
    };
    if (n == 0) return 0;
    if (line[0] == u'#') {
        while (i < n && line[i] == u'#') ++i;
        skipSpace();
        return i;
    }
    if (line[0] == u'>' || line[0] == u'-') {
        i = 1;
        skipSpace();
        return i;
    }
    while (i < n && line[i] >= u'0' && line[i] <= u'9') ++i;
    if (i > 0 && i < n && line[i] == u'.') {
        ++i;
        skipSpace();
        return i;
    }
    return 0;
}

} // namespace

TextEdit applyInlineFormatting(const TextEdit& value, const QString& prefix, const QString& suffix) {
    const QString& t = value.text;
    const int n = int(t.size());
    const int lp = int(prefix.size());
    const int ls = int(suffix.size());
    int s = value.selectionStart;
    int e = std::min(value.selectionEnd, n);
    // An empty or backward selection is treated as a cursor at its start. The new cursor lands
    // between the two markers, ready for typing.
    if (s < 0 || s >= e) {
        const int p = s < 0 ? n : std::min(s, n);
        QString out = t;
        out.insert(p, prefix + suffix);
        return commandCursorAt(std::move(out), p + lp);
    }
    const QString x = t.mid(s, e - s);
    const bool markers = lp > 0 && ls > 0;
    // The size test keeps prefix and suffix from sharing characters: "***" starts and ends with
    // "**" but is too short to hold both.
    if (markers && x.startsWith(prefix) && x.endsWith(suffix) && x.size() >= lp + ls) {
        const QString inner = x.mid(lp, x.size() - lp - ls);
        QString out = t;
        out.replace(s, e - s, inner);
        return {std::move(out), s, s + int(inner.size())};
    }
    if (markers && s >= lp && e + ls <= n && QStringView(t).mid(s - lp, lp) == prefix &&
        QStringView(t).mid(e, ls) == suffix) {
        QString out = t;
        // The suffix goes first, since removing the prefix would shift its position. With "**ab**"
        // and 2-4 selected, the result is "ab" with 0-2 selected.
        out.remove(e, ls);
        out.remove(s - lp, lp);
        return {std::move(out), s - lp, e - lp};
    }
    QString out = t;
    out.replace(s, e - s, prefix + x + suffix);
    // The selection stays on the inner text, so the same command again finds the markers around it
    // and unwraps them.
    return {std::move(out), s + lp, s + lp + int(x.size())};
}

TextEdit toggleLinePrefix(const TextEdit& value, const QString& prefix) {
    const QString& t = value.text;
    const int n = int(t.size());
    const int c = value.selectionStart < 0 ? n : std::min(value.selectionStart, n);
    const CommandLine line = commandLineAround(t, c);
    const QStringView text = QStringView(t).mid(line.start, line.end - line.start);
    QString out = t;
    if (text.startsWith(prefix)) {
        out.remove(line.start, prefix.size());
        return commandCursorAt(std::move(out), c - int(prefix.size()));
    }
    // A different marker is replaced, not stacked: "# a" with the prefix "> " becomes "> a". The
    // cursor moves to the end of the rewritten line.
    const int marker = commandLeadingMarkerLength(text);
    const QString rewritten = prefix + text.mid(marker).toString();
    out.replace(line.start, line.end - line.start, rewritten);
    return commandCursorAt(std::move(out), line.start + int(rewritten.size()));
}

TextEdit toggleChecklist(const TextEdit& value) {
    static const QString kOpen = QStringLiteral("- [ ] ");
    static const QString kDone = QStringLiteral("- [x] ");
    const QString& t = value.text;
    const int c = value.selectionStart < 0 ? 0 : std::min(value.selectionStart, int(t.size()));
    if (c == 0 && t.isEmpty()) return commandCursorAt(kOpen, int(kOpen.size()));
    const CommandLine line = commandLineAround(t, c);
    const QStringView text = QStringView(t).mid(line.start, line.end - line.start);
    QString out = t;
    if (text.startsWith(kOpen)) {
        // Both markers have six characters, so the cursor needs no shift here, unlike in the two
        // other steps.
        out.replace(line.start, kOpen.size(), kDone);
        return commandCursorAt(std::move(out), c);
    }
    if (text.startsWith(kDone)) {
        out.remove(line.start, kDone.size());
        return commandCursorAt(std::move(out), c - int(kDone.size()));
    }
    out.insert(line.start, kOpen);
    return commandCursorAt(std::move(out), c + int(kOpen.size()));
}

TextEdit insertDivider(const TextEdit& value) {
    const QString& t = value.text;
    const int n = int(t.size());
    const int c = value.selectionStart < 0 ? n : std::min(value.selectionStart, n);
    // The test for 0 must come first, as there is no character before it to read. The divider is
    // inserted at the selection's start and the selected text is kept.
    const QString inserted = (c == 0 || t[c - 1] == u'\n') ? QStringLiteral("---\n\n") : QStringLiteral("\n\n---\n\n");
    QString out = t;
    out.insert(c, inserted);
    return commandCursorAt(std::move(out), c + int(inserted.size()));
}

} // namespace NoteCommands
