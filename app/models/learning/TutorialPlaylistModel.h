#pragma once
// A tutorial playlist and its lessons as the tutorials page shows them. A lesson's tick is kept on the
// device only, under the key "<playlist id>::<lesson title>".
#include <QList>
#include <QString>
#include <optional>

struct TutorialLessonModel {
    QString title = QStringLiteral("Untitled");
    QString duration;
    std::optional<QString> videoUrl;
    bool isCompleted = false;
    QString description;

    [[nodiscard]] TutorialLessonModel copyWith(bool completed) const {
        TutorialLessonModel out = *this;
        out.isCompleted = completed;
        return out;
    }
};

struct TutorialPlaylistModel {
    QString id;
    QString title = QStringLiteral("Untitled Playlist");
    QString targetExamCategory = QStringLiteral("All Playlists");
    // ARGB accent, chosen by the record's position; the banner runs from gradient[0] to gradient[1].
    unsigned int color = 0xFF38BDF8;
    unsigned int gradient[2] = {0xFF38BDF8, 0x9938BDF8};
    QList<TutorialLessonModel> lessons;
};
