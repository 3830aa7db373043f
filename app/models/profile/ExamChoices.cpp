/*
 * Works on plain lists of exam names and holds no selection of its own. A server answer becomes a
 * trimmed preset list without repeats, that list minus the chosen names and narrowed by the search
 * is what gets offered, and a search matching no known name gives a custom row. The chosen list's
 * first entry doubles as the target exam, so its order carries meaning.
 */
#include "models/profile/ExamChoices.h"

const QString ExamChoices::placeholderTargetExam = QStringLiteral("SBI PO & SSC CGL 2026");

namespace {
QString nameOf(const Json& item) {
    if (item.is_null()) return {};
    return json::textForm(item).trimmed();
}
} // namespace

std::optional<QStringList> ExamChoices::presetsFromAnswer(const Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    QStringList raw;
    // "exams" wins even when it is empty; "presets" is looked at only when "exams" is absent or
    // not a list.
    if (auto exams = answer.find("exams"); exams != answer.end() && exams->is_array()) {
        for (const Json& item : *exams)
            raw << nameOf(item);
    } else if (auto presets = answer.find("presets"); presets != answer.end() && presets->is_array()) {
        for (const Json& item : *presets) {
            if (item.is_object()) {
                auto name = item.find("name");
                // A map without "name" adds an empty entry, which the loop below drops.
                raw << (name == item.end() ? QString() : nameOf(*name));
            } else {
                raw << nameOf(item);
            }
        }
    } else {
        return std::nullopt;
    }
    QStringList names;
    // The comparison is case-sensitive, so "SSC" and "ssc" would both stay.
    for (const QString& name : raw)
        if (!name.isEmpty() && !names.contains(name)) names << name;
    return names;
}

QStringList ExamChoices::offeredPresets(const QStringList& presets, const QStringList& chosen,
                                        const QString& search) {
    const QString needle = search.toLower();
    QStringList out;
    for (const QString& preset : presets) {
        if (chosen.contains(preset)) continue;
        // The untrimmed needle makes a trailing blank count: "ssc " finds "SSC CGL" but not "SSC".
        if (!needle.isEmpty() && !preset.toLower().contains(needle)) continue;
        out << preset;
    }
    return out;
}

bool ExamChoices::isTaken(const QStringList& presets, const QStringList& chosen, const QString& search) {
    const QString trimmed = search.trimmed();
    return presets.contains(trimmed, Qt::CaseInsensitive) || chosen.contains(trimmed, Qt::CaseInsensitive);
}

std::optional<QString> ExamChoices::customRowText(const QStringList& presets, const QStringList& chosen,
                                                  const QString& search) {
    const QString trimmed = search.trimmed();
    if (trimmed.isEmpty() || isTaken(presets, chosen, search)) return std::nullopt;
    return QStringLiteral("Add custom: \"") + trimmed + QLatin1Char('"');
}

QString ExamChoices::emptyListText(const QString& search) {
    if (!search.isEmpty())
        return QStringLiteral("No matching presets found.\nTap above to add as custom exam.");
    return QStringLiteral("All available presets are already selected.");
}

QString ExamChoices::mergeTargetExam(QStringList& chosen, const QString& targetText) {
    const QString target = targetText.trimmed();
    // With [A, B] chosen, the text C gives [C, A, B], while the text B changes nothing.
    if (!target.isEmpty() && !chosen.contains(target)) chosen.prepend(target);
    if (target.isEmpty() && !chosen.isEmpty()) return chosen.first();
    return targetText;
}

QString ExamChoices::targetOf(const QStringList& chosen) {
    return chosen.isEmpty() ? QString() : chosen.first();
}
