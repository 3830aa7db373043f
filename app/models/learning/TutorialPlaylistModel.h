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
    // A playlist the user made on the page, not one of the cached records.
    static constexpr int kOwnAccent = -1;
    // Which of the tutorial accents the banner takes: chosen by the record's position (the screen maps it to
    // its colours), or kOwnAccent.
    int accent = 0;
    QList<TutorialLessonModel> lessons;
};
