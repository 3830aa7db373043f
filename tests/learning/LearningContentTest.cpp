// The learning records and the offline-first content rule against the loopback server.
#include "ApiFixture.h"
#include "LogCapture.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "models/learning/FlashcardItem.h"
#include "models/learning/FormulaItem.h"
#include "screens/learning/DoubtsScreen.h"
#include "screens/learning/FlashcardsScreen.h"
#include "screens/learning/FormulaSheetsScreen.h"
#include "services/infra/ApiClient.h"
#include "services/learning/ContentLoader.h"

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Covers the learning records, the screens' filters, and how ContentLoader chooses between server,
// stored and sample content. The record tests compare parsed items with their exact written JSON.
// The loader tests script the loopback server, run refresh, and compare both its return value and
// the store, since the two must agree. An empty optional from refresh means that what is already
// shown should stay. contentParse expects valid JSON, because it dereferences the parse result
// unchecked.
Json contentParse(const char* text) { return *json::parse(std::string_view(text)); }

QStringList contentIds(const JsonList& list) {
    QStringList out;
    // Ids are compared as text, so a numeric id and its text form count as equal.
    for (const Json& item : list) out << json::textForm(item.value("id", Json()));
    return out;
}

TEST(LearningRecordTest, FlashcardReadsBothKeyFormsAndWritesSeven) {
    const FlashcardItem a = FlashcardItem::fromJson(contentParse(R"({"id":5,"question":"Q","answer":"A","subject":"quant"})"));
    // The conflicting "question" of "x" must lose to "front"; otherwise the two cards would not be
    // written alike.
    const FlashcardItem b = FlashcardItem::fromJson(contentParse(R"({"id":"5","front":"Q","back":"A","category":"quant","question":"x"})"));
    EXPECT_EQ(json::dump(a.toJson()), json::dump(b.toJson()));
    // Comparing the dumped text fixes the key order too. Each side of the card appears under both
    // of its names, and an absent mnemonic is written as null.
    EXPECT_EQ(json::dump(a.toJson()),
              R"({"id":"5","front":"Q","question":"Q","back":"A","answer":"A","category":"quant","mnemonic":null})");
    // A null front counts as missing, so question is used and its number 7 becomes text. The empty
    // mnemonic remains a present value: an empty optional would not equal QString().
    const FlashcardItem odd = FlashcardItem::fromJson(contentParse(R"({"front":null,"question":7,"mnemonic":""})"));
    EXPECT_EQ(odd.front, u"7");
    EXPECT_EQ(odd.mnemonic, QString());
    EXPECT_FALSE(odd.category.has_value());
    EXPECT_EQ(FlashcardItem::fromJson(odd.toJson()).toJson(), odd.toJson());
}

TEST(LearningRecordTest, FormulaDefaultsAndRoundTrip) {
    // Inside the raw string, \n is a JSON escape: parsing turns it into a line break and dumping
    // writes the escape again. The numeric example 3 becomes the text "3".
    const FormulaItem f = FormulaItem::fromJson(contentParse(R"({"id":1,"title":"T","formula":"a\nb","example":3})"));
    EXPECT_EQ(f.subject, u"Mathematics");
    EXPECT_FALSE(f.description.has_value());
    EXPECT_EQ(f.example, QStringLiteral("3"));
    EXPECT_EQ(json::dump(f.toJson()),
              R"({"id":"1","title":"T","formula":"a\nb","subject":"Mathematics","description":null,"example":"3"})");
    EXPECT_EQ(FormulaItem::fromJson(f.toJson()).toJson(), f.toJson());
}

TEST(LearningRecordTest, FiltersByUpperCasedCategoryAndSearch) {
    QList<FlashcardItem> cards = FlashcardsScreen::samples();
    FlashcardItem lower;
    lower.id = QStringLiteral("x");
    lower.category = QStringLiteral("Quant");
    cards.append(lower);
    // This card has no category. ALL still counts it: 6 is the two cards added here plus four
    // samples.
    cards.append(FlashcardItem{QStringLiteral("y"), {}, {}, std::nullopt, std::nullopt});
    EXPECT_EQ(FlashcardsScreen::filtered(cards, QStringLiteral("QUANT")).size(), 3);
    EXPECT_EQ(FlashcardsScreen::filtered(cards, QStringLiteral("ALL")).size(), 6);
    // A category without cards gives an empty list instead of falling back to the whole deck.
    EXPECT_TRUE(FlashcardsScreen::filtered(cards, QStringLiteral("REASONING")).isEmpty());

    QList<FormulaItem> sheets = FormulaSheetsScreen::samples();
    FormulaItem mixed;
    mixed.title = QStringLiteral("Mixed");
    mixed.subject = QStringLiteral("Algebra");
    // The description is not searched. This sheet has "π" only there, and the search below must
    // return sheet 5 alone.
    mixed.description = QStringLiteral("cone π");
    sheets.append(mixed);
    // Despite its name, this lambda collects ids. The added sheet has no id, so it would show up
    // as an empty string.
    const auto titles = [](const QList<FormulaItem>& list) {
        QStringList out;
        for (const auto& f : list) out << f.id;
        return out;
    };
    EXPECT_EQ(titles(FormulaSheetsScreen::filtered(sheets, QStringLiteral("ALL"), QStringLiteral("π"))),
              QStringList({QStringLiteral("5")}));
    EXPECT_EQ(FormulaSheetsScreen::filtered(sheets, QStringLiteral("ALGEBRA"), {}).size(), 2);
    // A search of nothing but spaces filters nothing out: the five samples and the added sheet all
    // remain.
    EXPECT_EQ(FormulaSheetsScreen::filtered(sheets, QStringLiteral("ALL"), QStringLiteral("   ")).size(), 6);
    EXPECT_EQ(FormulaSheetsScreen::filtered(sheets, QStringLiteral("ALL"), QStringLiteral("CUBES")).size(), 1);
}

class ContentLoaderTest : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // ApiClient is a shared instance, so each test sets its token anew, once the base fixture
        // is ready.
        ApiClient::instance().setTokens(QStringLiteral("access-1"));
    }
};

// Runs 28 cases: two pages, seven kinds of answer, and a store that is either empty or already
// filled.
TEST_F(ContentLoaderTest, OfflineFirstTableForBothPages) {
    const Json card1 = contentParse(R"({"id":"c1","question":"Q","answer":"A"})");
    const Json sheet1 = contentParse(R"({"id":"c1","title":"T","formula":"F"})");
    struct Page {
        ContentSource source;
        const char* member;
        Json item;
        JsonList samples;
        QString tag;
    };
    JsonList flashSamples, formulaSamples;
    // Samples are converted with toJson because refresh takes and returns JSON items, not the
    // screens' record types.
    for (const auto& c : FlashcardsScreen::samples()) flashSamples.push_back(c.toJson());
    for (const auto& f : FormulaSheetsScreen::samples()) formulaSamples.push_back(f.toJson());
    const Page pages[] = {
        {FlashcardsScreen::source(), "cards", card1, flashSamples, QStringLiteral("[Flashcards] Load error, using offline deck: ")},
        {FormulaSheetsScreen::source(), "sheets", sheet1, formulaSamples,
         QStringLiteral("[FormulaSheets] API error, using curated formulas: ")},
    };
    // Unchanged means that refresh returns no list and the store keeps its old entry.
    enum class Shown { Server, Samples, Unchanged };
    // An unusable answer brings in the samples only when the store is empty; stored content is
    // never replaced by them. An empty list or an unknown wrapper does this quietly, whereas a bad
    // element, a 500 or a dropped connection must also be logged.
    struct Row {
        const char* name;
        int kind; // 0 list, 1 wrapped, 2 empty wrapped, 3 other wrapper, 4 non-object element, 5 500, 6 dropped
        Shown ifEmptyStore;
        Shown ifStored;
        bool logs;
    } rows[] = {
        {"bare list", 0, Shown::Server, Shown::Server, false},
        {"wrapped", 1, Shown::Server, Shown::Server, false},
        {"empty", 2, Shown::Samples, Shown::Unchanged, false},
        {"other wrapper", 3, Shown::Samples, Shown::Unchanged, false},
        {"non-object element", 4, Shown::Samples, Shown::Unchanged, true},
        {"500", 5, Shown::Samples, Shown::Unchanged, true},
        {"dropped", 6, Shown::Samples, Shown::Unchanged, true},
    };
    const JsonList storedBefore = {contentParse(R"({"id":"old"})")};
    for (const Page& page : pages) {
        for (const Row& row : rows) {
            for (const bool stored : {false, true}) {
                SCOPED_TRACE(std::string(page.member) + " / " + row.name + (stored ? " / stored" : " / empty store"));
                // Each case resets the store, because the one before may have left "c1" or the
                // samples in it.
                store().saveEntityList(page.source.storeKey, stored ? storedBefore : JsonList{});
                // Kind 0 keeps this bare list; the other kinds replace it below.
                ScriptedResponse answer = ScriptedResponse::json(200, Json::array({page.item}));
                if (row.kind == 1) answer = ScriptedResponse::json(200, {{page.member, Json::array({page.item})}});
                if (row.kind == 2) answer = ScriptedResponse::json(200, {{page.member, Json::array()}});
                if (row.kind == 3) answer = ScriptedResponse::json(200, {{"items", Json::array({page.item})}});
                // One bad element spoils the whole answer: the good item beside the 5 must be
                // neither shown nor stored.
                if (row.kind == 4) answer = ScriptedResponse::json(200, {{page.member, Json::array({page.item, 5})}});
                if (row.kind == 5) answer = ScriptedResponse::json(500, {{"message", "boom"}});
                if (row.kind == 6) answer = ScriptedResponse::dropped();
                server->route("GET", page.source.path, answer);
                // The capture has to exist before refresh runs, and a new one per case keeps an
                // earlier message from satisfying this case's check.
                testing_support::LogCapture log;
                ContentLoader& loader = ContentLoader::instance();
                // Read before refresh, as this flag decides whether a failed fetch may put samples
                // in place.
                const bool showing = !loader.stored(page.source).empty();
                const std::optional<JsonList> next = runTask(loader.refresh(page.source, showing, page.samples));
                server->waitIdle();
                const Shown expected = stored ? row.ifStored : row.ifEmptyStore;
                const QStringList storedIds = contentIds(store().getEntityList(page.source.storeKey));
                switch (expected) {
                case Shown::Server:
                    ASSERT_TRUE(next.has_value());
                    EXPECT_EQ(contentIds(*next), QStringList({QStringLiteral("c1")}));
                    EXPECT_EQ(storedIds, QStringList({QStringLiteral("c1")}));
                    // The returned item is compared with what readItem makes of it, not with the
                    // raw answer, which has fewer keys.
                    EXPECT_EQ(json::dump(next->front()), json::dump(page.source.readItem(page.item)));
                    break;
                case Shown::Samples:
                    ASSERT_TRUE(next.has_value());
                    EXPECT_EQ(contentIds(*next), contentIds(page.samples));
                    EXPECT_EQ(storedIds, contentIds(page.samples));
                    break;
                case Shown::Unchanged:
                    EXPECT_FALSE(next.has_value());
                    EXPECT_EQ(storedIds, QStringList({QStringLiteral("old")}));
                    break;
                }
                // Comparing for equality also fails a quiet case that logs the page's message.
                EXPECT_EQ(log.containsPart(page.tag), row.logs);
            }
        }
    }
}

// A doubt asked here stays on the board beside the server's list when that list was made before the server had
// it: one whose create still waits, and one the server took while the list travelled (under the server's id).
TEST_F(ContentLoaderTest, ADoubtAskedHereStaysBesideABoardMadeBeforeItLanded) {
    const ContentSource board = DoubtsScreen::source();
    // The create is refused with 503, so the first doubt is still waiting when the list is
    // requested.
    server->route("POST", "/doubts", ScriptedResponse::json(503, {{"message", "down"}}));
    runTask(ContentLoader::instance().queueDoubt(Json{{"id", "doubt_w"}, {"title", "Waits"}}, QStringLiteral("doubt_w"),
                                                 QStringLiteral("Waits"), QString(), QStringLiteral("QUANT")));

    ScriptedResponse list =
        ScriptedResponse::json(200, {{"doubts", Json::array({Json{{"id", "d1"}, {"title", "Theirs"}}})}});
    // Holding the answer keeps the list in transit until releaseHeld, with its contents already
    // fixed to "Theirs".
    list.held = true;
    server->route("GET", "/doubts", list);
    // The outer optional tells that refresh has finished; the inner one is its result, which may
    // itself be empty.
    std::optional<std::optional<JsonList>> next;
    // The source and the output are parameters, not captures. Coroutine parameters live in its
    // frame, while the lambda object is gone once this statement ends. The output is a reference,
    // so next has to outlive the coroutine.
    async::startDetached(
        [](ContentSource source, std::optional<std::optional<JsonList>>& out) -> QCoro::Task<> {
            out = co_await ContentLoader::instance().refresh(source, true, JsonList{});
        }(board, next),
        QStringLiteral("doubts board"));
    // Without this wait the second doubt could be sent before the list was requested, and the
    // overlap under test would not occur.
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    // Only the second doubt reaches the server; the first still cannot.
    server->route("POST", "/doubts", [](const testing_support::RecordedRequest& r) {
        if (json::str(r.json(), {"title"}) != u"Taken") return ScriptedResponse::json(503, {{"message", "down"}});
        return ScriptedResponse::json(201, {{"doubt", {{"id", "d_srv"}, {"title", "Taken"}}}});
    });
    // This finishes before the list is released, so the server has taken "Taken" under "d_srv"
    // while the list still lacks it.
    runTask(ContentLoader::instance().queueDoubt(Json{{"id", "doubt_t"}, {"title", "Taken"}}, QStringLiteral("doubt_t"),
                                                 QStringLiteral("Taken"), QString(), QStringLiteral("QUANT")));
    server->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return next.has_value(); }));

    const auto titles = [](const JsonList& list) {
        QStringList out;
        for (const Json& item : list) out << json::str(item, {"title"});
        return out;
    };
    ASSERT_TRUE(next->has_value());
    // The doubts asked here come first, the later one on top, followed by the server's entry.
    // "Taken" must appear once, although it had both a local id and a server id.
    EXPECT_EQ(titles(**next), QStringList({"Taken", "Waits", "Theirs"}));
    // The store must hold the same merged board, or the two local doubts would be missing when it
    // is next read.
    EXPECT_EQ(titles(store().getDoubts()), QStringList({"Taken", "Waits", "Theirs"}));
}

} // namespace
