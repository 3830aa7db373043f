#pragma once
// The exams a user prepares for: how a preset answer reads, what the add-exam sheet offers for a search, and
// how the Target Exam text joins the list. Names compare exactly unless a rule says otherwise.
#include "core/Json.h"

#include <QString>
#include <QStringList>
#include <optional>

class ExamChoices {
public:
    // The names of a GET "/user/exam-presets" answer: "exams" (a list of names) or "presets" (names or maps
    // with "name"), each trimmed, empties dropped, repeats dropped keeping the first. nullopt when the answer
    // is not a map or holds neither list; an empty list when it holds an empty one.
    [[nodiscard]] static std::optional<QStringList> presetsFromAnswer(const Json& answer);

    // The presets the sheet offers: not chosen yet, and containing the search as typed (untrimmed), ignoring
    // case; an empty search offers every one.
    [[nodiscard]] static QStringList offeredPresets(const QStringList& presets, const QStringList& chosen,
                                                    const QString& search);
    // Whether the trimmed search already names a preset (offered or not) or a chosen exam, ignoring case.
    [[nodiscard]] static bool isTaken(const QStringList& presets, const QStringList& chosen,
                                      const QString& search);
    // The custom row's text for a search, or nullopt when the sheet shows no custom row.
    [[nodiscard]] static std::optional<QString>
    customRowText(const QStringList& presets, const QStringList& chosen, const QString& search);
    // What the sheet says when no preset is offered.
    [[nodiscard]] static QString emptyListText(const QString& search);

    // The Target Exam text merged into the list as a save does: a new name goes first, an empty text takes
    // the list's first entry, a name already chosen leaves the order. Returns the field's text afterwards
    // (the text as typed unless it was empty).
    static QString mergeTargetExam(QStringList& chosen, const QString& targetText);
    // The list's first entry, or empty.
    [[nodiscard]] static QString targetOf(const QStringList& chosen);

    // The default target exam of a locally made sign-in record; it never counts as a chosen exam.
    static const QString placeholderTargetExam;
};
