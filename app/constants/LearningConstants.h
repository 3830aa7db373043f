#pragma once
// Settings of the learning pages: the video link a playlist made on the tutorials page gets when none was
// typed, the example link shown as the link field's hint, and the tagline of the playlist banners.
#include <QString>

namespace LearningConstants {
inline const QString sampleVideoUrl = QStringLiteral("https://strivora.app/tutorials/welcome");
inline const QString videoUrlHint = QStringLiteral("https://video.example.com/watch?v=...");
inline const QString bannerTagline = QStringLiteral("Learn the app in minutes");
} // namespace LearningConstants
