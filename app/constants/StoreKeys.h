#pragma once
// Every key of the preferences store, in one place so that no key is used twice.
// Keys beginning "svo_store_" hold entity stores, "svo_cached_" caches; the few without the "svo_" prefix are
// kept as they were first written (theme, branding, update check, two caches of the notes and mock features).
#include <QString>

namespace StoreKeys {

// ---- Session (tokens live in the keyring when one answers; these are their names in either place) ----
inline const QString accessToken = QStringLiteral("svo_access_token");
inline const QString refreshToken = QStringLiteral("svo_refresh_token");
// Set once the desktop keyring was asked to keep the tokens and refused (a declined "create keyring" prompt,
// a failed probe): the desktop is asked at most once. Not a secret.
inline const QString keyringDeclined = QStringLiteral("svo_keyring_declined");
inline const QString userData = QStringLiteral("svo_user_data");
inline const QString customAvatarBase64 = QStringLiteral("svo_custom_avatar_base64");
inline const QString avatarCachedAt = QStringLiteral("svo_avatar_cached_at");
inline const QString avatarSourceUrl = QStringLiteral("svo_avatar_source_url");
// Written with the session: the stored user's id when that id was made up on this device (the sign-in's answer
// named no user), empty when the server named it. Absent for a session stored by an earlier version.
inline const QString sessionIdMadeUp = QStringLiteral("svo_session_id_made_up");

// ---- Sync and flags ----
inline const QString syncOutbox = QStringLiteral("svo_sync_outbox");
inline const QString lastSyncTimestamp = QStringLiteral("svo_last_sync_timestamp");
inline const QString featureFlags = QStringLiteral("svo_store_feature_flags");
inline const QString flagsUpdatedAt = QStringLiteral("svo_store_flags_updated_at");

// ---- Feature stores with typed accessors ----
inline const QString mocks = QStringLiteral("svo_store_mocks");
inline const QString mockPresets = QStringLiteral("svo_store_mock_presets");
inline const QString mockAnalysisPrefix = QStringLiteral("svo_store_mock_analysis_");
inline const QString errorAnalysis = QStringLiteral("svo_store_error_analysis");
inline const QString weakTopics = QStringLiteral("svo_store_weak_topics");
inline const QString examNotifications = QStringLiteral("svo_store_exam_notifications");
inline const QString flashcards = QStringLiteral("svo_store_flashcards");
inline const QString formulaSheets = QStringLiteral("svo_store_formula_sheets");
inline const QString currentAffairs = QStringLiteral("svo_store_current_affairs");
inline const QString doubts = QStringLiteral("svo_store_doubts");
inline const QString revision = QStringLiteral("svo_store_revision");
inline const QString myReports = QStringLiteral("svo_cached_my_reports");
inline const QString wallet = QStringLiteral("svo_cached_wallet");

// ---- Stores that their owners use through the generic operations ----
inline const QString todos = QStringLiteral("svo_store_todos");
inline const QString sessions = QStringLiteral("svo_store_sessions");
inline const QString goals = QStringLiteral("svo_store_goals");
inline const QString timetables = QStringLiteral("svo_store_timetables");
inline const QString syllabus = QStringLiteral("svo_store_syllabus");
inline const QString notes = QStringLiteral("svo_store_notes");
// Ids of the server's notes whose last edit on this device was too large to send (a string list): a fetch keeps
// their device copy until an edit of each is sent.
inline const QString notesTooLarge = QStringLiteral("svo_store_notes_too_large");
// Followed by an account's id: that account's notes that live only on this device (too large to sync), set aside
// while another account is signed in here (a list of records, not user data that a sign-in removes).
inline const QString notesSetAsidePrefix = QStringLiteral("svo_notes_set_aside_");
inline const QString cachedStudySessions = QStringLiteral("svo_cached_study_sessions");
inline const QString cachedTodaySummary = QStringLiteral("svo_cached_today_summary");
inline const QString cachedUserSubjects = QStringLiteral("svo_cached_user_subjects");
inline const QString cachedHabitsPrefix = QStringLiteral("svo_cached_habits_");
inline const QString cachedExams = QStringLiteral("svo_cached_exams");
inline const QString cachedLeaderboardPrefix = QStringLiteral("svo_cached_leaderboard_");
inline const QString cachedLeaderboard = QStringLiteral("svo_cached_leaderboard");
inline const QString cachedAnalytics = QStringLiteral("svo_cached_analytics");
inline const QString cachedTrendPrefix = QStringLiteral("svo_cached_trend_");
inline const QString cachedJournalList = QStringLiteral("svo_cached_journal_list");
inline const QString examChecklistPrefix = QStringLiteral("svo_exam_checklist_");
// Exam titles whose checklist has changes that no save has carried to the server yet (a string list).
inline const QString examChecklistsUnsent = QStringLiteral("svo_exam_checklists_unsent");
inline const QString cachedNotifications = QStringLiteral("svo_cached_notifications");
// The account whose picture, kept here as the device copy, has not reached the server yet (its upload failed
// before the profile's change was queued). User data: it goes with the picture when another account signs in.
inline const QString cachedAvatarUploadPending = QStringLiteral("svo_cached_avatar_upload_pending");
// That picture, kept for its account (this prefix and the account id) when its session ends or another account
// signs in, until the account's next session sends it. Not user data: it outlives the other account's sign-in.
inline const QString avatarUnsentPrefix = QStringLiteral("svo_avatar_unsent_");
inline const QString cachedPlaylists = QStringLiteral("svo_cached_playlists");
inline const QString cachedNoteFolders = QStringLiteral("cached_note_folders");
inline const QString cachedMocksDashboardData = QStringLiteral("cached_mocks_dashboard_data");

// ---- Keys that other features keep directly in the preferences store ----
// Profile screen.
inline const QString cachedIsBeta = QStringLiteral("svo_cached_is_beta");           // boolean
inline const QString cachedExamPresets = QStringLiteral("svo_cached_exam_presets"); // string list
// Timetable.
inline const QString activeTimetableId = QStringLiteral("svo_active_timetable_id"); // text
// The first timetables' creates not answered yet, one per account: its account, 0x1F and its client request id, the
// entries joined by 0x1E.
inline const QString timetableCreateRequest = QStringLiteral("svo_timetable_create_request");
// Tutorials.
inline const QString tutorialCompletedLessons =
    QStringLiteral("svo_tutorial_completed_lessons"); // string list
// Focus timer.
inline const QString timerIsRunning = QStringLiteral("svo_timer_is_running");
inline const QString timerIsPaused = QStringLiteral("svo_timer_is_paused");
inline const QString timerIsBreak = QStringLiteral("svo_timer_is_break");
inline const QString timerSubject = QStringLiteral("svo_timer_subject");
inline const QString timerMode = QStringLiteral("svo_timer_mode");
inline const QString timerTotalSeconds = QStringLiteral("svo_timer_total_seconds");
inline const QString timerRemainingSeconds = QStringLiteral("svo_timer_remaining_seconds");
inline const QString timerStopwatchSeconds = QStringLiteral("svo_timer_stopwatch_seconds");
inline const QString timerTargetEndMs = QStringLiteral("svo_timer_target_end_ms");
inline const QString timerStopwatchStartMs = QStringLiteral("svo_timer_stopwatch_start_ms");
inline const QString timerActivityId = QStringLiteral("svo_timer_activity_id");
inline const QString pendingTimerAction = QStringLiteral("svo_pending_timer_action");
inline const QString pendingTimerActionAt = QStringLiteral("svo_pending_timer_action_at");
inline const QString lastLaunchUrl = QStringLiteral("svo_last_launch_url");
inline const QString lastLaunchUrlAt = QStringLiteral("svo_last_launch_url_at");
// Theme: both keys are written together; "theme_mode" wins on reading.
inline const QString themeMode = QStringLiteral("theme_mode");
inline const QString appThemeMode = QStringLiteral("app_theme_mode");
// Branding.
inline const QString brandingAppName = QStringLiteral("app_branding_app_name");
inline const QString brandingLogoLight = QStringLiteral("app_branding_logo_light");
inline const QString brandingLogoDark = QStringLiteral("app_branding_logo_dark");
inline const QString brandingActivePreset = QStringLiteral("app_branding_active_preset");
inline const QString brandingVersion = QStringLiteral("app_branding_version");
// Update check.
inline const QString updateLastCheckMs = QStringLiteral("app_update_last_check_ms");
inline const QString updateSnoozedVersion = QStringLiteral("app_update_snoozed_version");
inline const QString updateSnoozedTimestampMs = QStringLiteral("app_update_snoozed_timestamp_ms");

// ---- Keys made of a prefix and a variable part ----
// "svo_store_mock_analysis_" + the mock's id.
inline QString mockAnalysis(const QString& mockId) {
    return mockAnalysisPrefix + mockId;
}
// "svo_cached_habits_" + year + "_" + month number (1-12, no leading zero).
inline QString habitsMonth(int year, int month) {
    return cachedHabitsPrefix + QString::number(year) + QLatin1Char('_') + QString::number(month);
}
// "svo_cached_leaderboard_" + period + "_ALL", e.g. "svo_cached_leaderboard_THIS_WEEK_ALL".
inline QString leaderboard(const QString& period) {
    return cachedLeaderboardPrefix + period + QStringLiteral("_ALL");
}
// "svo_cached_trend_" + metric + "_" + period.
inline QString trend(const QString& metric, const QString& period) {
    return cachedTrendPrefix + metric + QLatin1Char('_') + period;
}
// "svo_exam_checklist_" + the exam name trimmed and lower-cased.
inline QString examChecklist(const QString& examName) {
    return examChecklistPrefix + examName.trimmed().toLower();
}

} // namespace StoreKeys
