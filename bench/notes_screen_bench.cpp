// The notes list with a year of notes stored (1,100: three a day, every tenth with a drawing tail, every twentieth
// with an inline photo) in 24 folders: the screen built from the store and first painted (timed); then, once its
// load has ended (not timed), one letter typed into the search with the re-filtered repaint (timed). Both against
// the same screen with nothing stored. The API is a loopback test server that refuses every request (the photos
// included), so the screen keeps the stored notes. Prints the medians (target: each within the 12 ms frame
// goal) and their ratios to the empty screen.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "models/notes/NoteContent.h"
#include "models/notes/NoteFolderSummary.h"
#include "models/notes/StudyNote.h"
#include "screens/notes/NotesScreen.h"
#include "store/LocalStorageService.h"

#include <QLineEdit>
#include <QTest>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kNotesWidth = 1200;
constexpr int kNotesHeight = 900;
constexpr int kNotesCount = 1100;
constexpr int kNotesFolders = 24;

struct NotesSamples {
    std::vector<double> firstPaint;
    std::vector<double> searchLetter;
};

NotesSamples g_notesEmpty;
NotesSamples g_notesFull;
testing_support::TestServer* g_notesServer = nullptr;

// A small sketch, as a drawing block leaves it in the note's content.
QString notesSketchStrokes(int i) {
    Json strokes = Json::array();
    for (int s = 0; s < 3; ++s) {
        Json points = Json::array();
        for (int p = 0; p < 20; ++p)
            points.push_back(Json::array({10.0 + p * 8, 20.0 + s * 30 + (p * (i + s)) % 11}));
        strokes.push_back({{"points", points},
                           {"color", 4293571336u},
                           {"strokeWidth", 3.0},
                           {"isHighlighter", false},
                           {"isPencil", false},
                           {"isEraser", false}});
    }
    return QString::fromStdString(strokes.dump());
}

void storeNotesYear(bool full) {
    static const char* subjects[] = {"Polity", "History", "Geography", "Economy", "Science", "English"};
    auto& store = LocalStorageService::instance();
    JsonList notes;
    JsonList folders;
    if (full) {
        const QDateTime newest = QDateTime::currentDateTime();
        for (int i = 0; i < kNotesCount; ++i) {
            StudyNote note;
            note.id = QStringLiteral("nt_%1").arg(i);
            note.title = QStringLiteral("%1 revision notes %2").arg(QString::fromLatin1(subjects[i % 6])).arg(i + 1);
            const QString text = QStringLiteral("Key points from chapter %1: definitions, dates and the three "
                                                "examples from class. Revise before the weekly mock.")
                                     .arg(i % 40 + 1);
            if (i % 10 == 0) {
                const NoteContent::Rendered rendered = NoteContent::render(
                    {{NoteContent::BlockKind::text, QStringLiteral("text_1"), text},
                     {NoteContent::BlockKind::drawing, QStringLiteral("drawing_1"), notesSketchStrokes(i)}});
                note.content = rendered.content;
                note.plainText = rendered.plainText;
                note.drawingData = rendered.drawingData;
            } else {
                note.content = text;
                note.plainText = text;
            }
            if (i % 20 == 0) {
                NoteAttachment photo;
                photo.id = QStringLiteral("ph_%1").arg(i);
                photo.name = QStringLiteral("board_%1.jpg").arg(i);
                photo.type = QStringLiteral("image");
                photo.mimeType = QStringLiteral("image/jpeg");
                photo.url = g_notesServer->apiBase() + QStringLiteral("/files/board_%1.jpg").arg(i);
                note.attachments.append(photo);
                note.content += QStringLiteral("\n\n![board](%1)").arg(photo.url);
            }
            note.subject = QString::fromLatin1(subjects[i % 6]);
            note.folder = QStringLiteral("Folder %1").arg(i % kNotesFolders + 1);
            note.tags = {QStringLiteral("revision"), QString::fromLatin1(subjects[i % 6]).toLower()};
            note.isPinned = i % 50 == 0;
            note.isArchived = i % 37 == 0;
            note.wordCount = 20;
            note.updatedAt = newest.addSecs(-qint64(i) * 8 * 3600);
            note.createdAt = note.updatedAt;
            notes.push_back(note.toJson());
        }
        for (int f = 0; f < kNotesFolders; ++f)
            folders.push_back(NoteFolderSummary{QStringLiteral("Folder %1").arg(f + 1), kNotesCount / kNotesFolders}
                                  .toJson());
    }
    store.saveEntityList(StoreKeys::notes, notes);
    store.saveEntityList(StoreKeys::cachedNoteFolders, folders);
}

void notesPaints(benchmark::State& state, NotesSamples& samples, bool full) {
    storeNotesYear(full);
    for (auto _ : state) {
        std::unique_ptr<NotesScreen> screen;
        const double first = bench_support::timedSeconds([&] {
            screen = std::make_unique<NotesScreen>();
            screen->resize(kNotesWidth, kNotesHeight);
            benchmark::DoNotOptimize(screen->grab());
        });
        // The screen says nothing when its load ends: its two requests answered and the page quiet is the end.
        if (!g_notesServer->waitIdle(50, 10000) ||
            !testing_support::waitUntil([&] { return !screen->isLoading(); }, 10000)) {
            state.SkipWithError("the load did not end");
            break;
        }
        auto* search = screen->findChild<QLineEdit*>(QStringLiteral("notesSearch"));
        if (!search) {
            state.SkipWithError("no search field");
            break;
        }
        const double letter = bench_support::timedSeconds([&] {
            QTest::keyClick(search, Qt::Key_R);
            benchmark::DoNotOptimize(screen->grab());
        });
        screen.reset();
        bench_support::settleEvents();
        state.SetIterationTime(first);
        samples.firstPaint.push_back(first);
        samples.searchLetter.push_back(letter);
    }
    state.counters["first_paint_ms"] = bench_support::median(samples.firstPaint) * 1000;
    state.counters["search_letter_ms"] = bench_support::median(samples.searchLetter) * 1000;
}

void BM_EmptyNotes(benchmark::State& state) { notesPaints(state, g_notesEmpty, false); }

void BM_YearOfNotes(benchmark::State& state) { notesPaints(state, g_notesFull, true); }

int notesScreenBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    g_notesServer = &env.server();
    // Building every stored card takes long, so the full screen runs fewer times.
    bench_support::registerTimed("notes/empty_screen", BM_EmptyNotes, 20);
    bench_support::registerTimed("notes/screen_1100_notes_24_folders", BM_YearOfNotes, 10);
    const bool ran = bench_support::runRegisteredBenchmarks(argc, argv);
    g_notesServer = nullptr;
    if (!ran) return 1;

    const bool painted = bench_support::printFrameRatio("first paint, 1,100 notes / empty screen",
                                                        g_notesFull.firstPaint, g_notesEmpty.firstPaint);
    const bool typed = bench_support::printFrameRatio("search letter, 1,100 notes / empty screen",
                                                      g_notesFull.searchLetter, g_notesEmpty.searchLetter);
    return painted && typed ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("notes_screen", notesScreenBench);
