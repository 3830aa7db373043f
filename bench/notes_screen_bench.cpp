// The notes list with a year of notes stored (1,100: three a day, every tenth with a drawing tail, every twentieth
// with an inline photo) in 24 folders: the screen built from the store and first painted (timed); then, once its
// load has ended (not timed), one letter typed into the search with the re-filtered repaint (timed). Both against
// the same screen with nothing stored. The API is a loopback test server that refuses every request (the photos
// included), so the screen keeps the stored notes. Prints the medians (target: each within the 12 ms frame
// goal) and their ratios to the empty screen.
//
// Then fifty notes of one inline photo each (a 1600 x 1200 JPEG at quality 85, as the editor attaches it): the
// same first paint and search letter, the time until every card in view shows its photo, and the heap the shown
// page holds beyond the stored notes (goal: some 3 MiB per ten cards shown).
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "models/notes/NoteContent.h"
#include "models/notes/NoteFolderSummary.h"
#include "models/notes/StudyNote.h"
#include "screens/notes/NotesScreen.h"
#include "store/LocalStorageService.h"
#include "widgets/notes/NotePicture.h"
#include "widgets/notes/NoteThumbnails.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <string>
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
// The photographed page, in the grid (the page's default) and in the list, which shows more cards at once.
struct NotesPhotoSamples {
    NotesSamples paints;
    std::vector<double> shown;
    std::vector<double> heapMiB;
    std::vector<double> cards;
};
NotesPhotoSamples g_notesPhotosGrid;
NotesPhotoSamples g_notesPhotosList;
constexpr int kPhotoNotesCount = 50;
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


void storePhotographedNotes() {
    static const QString address = bench_support::photoAddress(81);
    std::printf("photo: %lld KiB of text\n", static_cast<long long>(address.size() / 1024));
    const QDateTime newest = QDateTime::currentDateTime();
    JsonList notes;
    for (int i = 0; i < kPhotoNotesCount; ++i) {
        StudyNote note;
        note.id = QStringLiteral("nt_p%1").arg(i);
        note.title = QStringLiteral("Board photo revision %1").arg(i + 1);
        note.content = QStringLiteral("The board after class %1: the diagram and the worked example.").arg(i + 1);
        note.plainText = note.content;
        NoteAttachment photo;
        photo.id = QStringLiteral("photo_%1").arg(i);
        photo.name = QStringLiteral("board_%1.jpg").arg(i);
        photo.type = QStringLiteral("image");
        photo.mimeType = QStringLiteral("image/jpeg");
        photo.url = address;
        note.attachments.append(photo);
        note.folder = QStringLiteral("Folder %1").arg(i % 4 + 1);
        note.updatedAt = newest.addSecs(-qint64(i) * 3600);
        note.createdAt = note.updatedAt;
        notes.push_back(note.toJson());
    }
    auto& store = LocalStorageService::instance();
    store.saveEntityList(StoreKeys::notes, notes);
    store.saveEntityList(StoreKeys::cachedNoteFolders, JsonList{});
}

// Every picture on the page is drawn at its present size (or has failed), and no decode is on its way.
bool notesPhotosSettled(const QWidget& screen) {
    for (const NotePicture* picture : screen.findChildren<NotePicture*>())
        if (picture->isVisible() && !picture->settled()) return false;
    return NoteThumbnails::instance().pendingCount() == 0;
}

// The bytes the main heap holds now (small blocks and mapped ones alike).
double notesHeapMiB() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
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

void notesPhotographedPaints(benchmark::State& state, NotesPhotoSamples& samples, bool grid) {
    storePhotographedNotes();
    // Each opening decodes its photos: none are kept from the one before.
    NoteThumbnails::instance().clear();
    bench_support::settleEvents(20);
    for (auto _ : state) {
        const double heapBefore = notesHeapMiB();
        std::unique_ptr<NotesScreen> screen;
        QElapsedTimer shown;
        shown.start();
        const double first = bench_support::timedSeconds([&] {
            screen = std::make_unique<NotesScreen>();
            screen->resize(kNotesWidth, kNotesHeight);
            screen->setGridView(grid);
            benchmark::DoNotOptimize(screen->grab());
        });
        if (!g_notesServer->waitIdle(50, 10000) ||
            !testing_support::waitUntil([&] { return !screen->isLoading(); }, 10000)) {
            state.SkipWithError("the load did not end");
            break;
        }
        // The photos follow the first paint, decoded off the interface's thread at their drawn size.
        if (!testing_support::waitUntil([&] { return notesPhotosSettled(*screen); }, 10000)) {
            state.SkipWithError("the photos were not shown");
            break;
        }
        const double photosShown = bench_support::secondsSince(shown);
        benchmark::DoNotOptimize(screen->grab());
        // The thumbnails are made on the decoding threads, whose heaps the main heap's figure leaves out.
        const double heap = notesHeapMiB() - heapBefore +
                            double(NoteThumbnails::instance().keptBytes()) / (1024.0 * 1024.0);
        const auto pictures = screen->findChildren<QWidget*>(QStringLiteral("notePicture"));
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
        NoteThumbnails::instance().clear();
        bench_support::settleEvents();
        state.SetIterationTime(first);
        samples.paints.firstPaint.push_back(first);
        samples.paints.searchLetter.push_back(letter);
        samples.shown.push_back(photosShown);
        samples.heapMiB.push_back(heap);
        samples.cards.push_back(double(pictures.size()));
    }
    state.counters["first_paint_ms"] = bench_support::median(samples.paints.firstPaint) * 1000;
    state.counters["search_letter_ms"] = bench_support::median(samples.paints.searchLetter) * 1000;
    state.counters["photos_shown_ms"] = bench_support::median(samples.shown) * 1000;
    state.counters["heap_added_mib"] = bench_support::median(samples.heapMiB);
}

void BM_PhotographedNotesGrid(benchmark::State& state) { notesPhotographedPaints(state, g_notesPhotosGrid, true); }

void BM_PhotographedNotesList(benchmark::State& state) { notesPhotographedPaints(state, g_notesPhotosList, false); }

// The photographed page's figures; false when nothing was measured.
bool printNotesPhotos(const char* view, const NotesPhotoSamples& samples) {
    const std::string paint = std::string("first paint, 50 photographed notes (") + view + ") / empty screen";
    const std::string letter = std::string("search letter, 50 photographed notes (") + view + ") / empty screen";
    const bool painted =
        bench_support::printFrameRatio(paint.c_str(), samples.paints.firstPaint, g_notesEmpty.firstPaint);
    const bool typed =
        bench_support::printFrameRatio(letter.c_str(), samples.paints.searchLetter, g_notesEmpty.searchLetter);
    if (!samples.heapMiB.empty())
        std::printf("50 photographed notes (%s): photos in view shown after %.1f ms; heap added %.2f MiB with %.0f "
                    "cards built (goal: some 3 MiB per ten cards shown)\n",
                    view, bench_support::median(samples.shown) * 1000, bench_support::median(samples.heapMiB),
                    bench_support::median(samples.cards));
    return painted && typed;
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
    bench_support::registerTimed("notes/screen_50_photographed_notes_grid", BM_PhotographedNotesGrid, 10);
    bench_support::registerTimed("notes/screen_50_photographed_notes_list", BM_PhotographedNotesList, 10);
    const bool ran = bench_support::runRegisteredBenchmarks(argc, argv);
    g_notesServer = nullptr;
    if (!ran) return 1;

    const bool painted = bench_support::printFrameRatio("first paint, 1,100 notes / empty screen",
                                                        g_notesFull.firstPaint, g_notesEmpty.firstPaint);
    const bool typed = bench_support::printFrameRatio("search letter, 1,100 notes / empty screen",
                                                      g_notesFull.searchLetter, g_notesEmpty.searchLetter);
    const bool photosGrid = printNotesPhotos("grid", g_notesPhotosGrid);
    const bool photosList = printNotesPhotos("list", g_notesPhotosList);
    return painted && typed && photosGrid && photosList ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("notes_screen", notesScreenBench);
