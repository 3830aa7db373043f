#pragma once
// One topic of a syllabus subject. Completion lives on the server; the yield label and the notes live on this
// device only and are carried over by topic name whenever a server answer replaces a subject.
#include "core/Json.h"

#include <QString>

struct SyllabusTopic {
    static inline const QString kHighYield = QStringLiteral("🔥 High Yield");
    static inline const QString kStandard = QStringLiteral("⭐ Standard");
    static inline const QString kFoundation = QStringLiteral("📘 Foundation");

    QString name;
    bool isCompleted = false;
    QString yieldLabel = kStandard;
    QString notes;

    // Throws json::ReadError when "isCompleted" holds anything but a boolean (or null).
    static SyllabusTopic fromJson(const Json& map);
    // The device form: {"name", "isCompleted", "yieldLabel", "notes"}.
    [[nodiscard]] Json toJson() const;
    // The server form: {"name", "isCompleted"}.
    [[nodiscard]] Json toServerJson() const;
    [[nodiscard]] SyllabusTopic copyWith(const QString& newNotes, const QString& newYieldLabel) const;
    [[nodiscard]] bool isHighYield() const { return yieldLabel.contains(u"High"); }

    friend bool operator==(const SyllabusTopic&, const SyllabusTopic&) = default;
};
