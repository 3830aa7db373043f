// A list merged off the interface's thread: when a try may begin, what moves it, and that its rows land only on
// the list they were made from.
#include "StoreFault.h"
#include "SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/sync/ListLanding.h"
#include "store/EntityRows.h"
#include "store/Preferences.h"

namespace {

JsonList landingMocks(std::initializer_list<const char*> ids) {
    JsonList out;
    for (const char* id : ids) out.push_back(Json{{"id", id}, {"title", std::string("Mock ") + id}});
    return out;
}

QStringList landingIds(const JsonList& list) {
    QStringList out;
    for (const Json& record : list) out << QString::fromStdString(record.value("id", std::string()));
    return out;
}

} // namespace

class ListLandingTest : public SyncFixture {
protected:
    static ChangeClock& clock() { return sync().changes(); }
    ListLanding landing() { return ListLanding(clock(), store(), StoreKeys::mocks, clock().ask()); }
    // The rows of records made from what the try began with, as a worker would make them.
    static entity_rows::Rows rowsOf(const ListLanding& landing, const JsonList& records) {
        return entity_rows::of(records, landing.texts());
    }
};

TEST_F(ListLandingTest, ATryBeginsWithTheStoredTextsAndTheirMarkAndItsRowsLandOnThatList) {
    store().saveEntityList(StoreKeys::mocks, landingMocks({"m1", "m2"}));
    ListLanding landing = this->landing();
    ASSERT_TRUE(landing.begin());
    EXPECT_TRUE(landing.merge().current());
    EXPECT_EQ(landing.texts().size(), 2);
    EXPECT_EQ(landing.mark(), store().entityMark(StoreKeys::mocks));
    EXPECT_FALSE(landing.moved());
    EXPECT_TRUE(landing.stillLands());

    entity_rows::Rows rows = rowsOf(landing, landingMocks({"m3", "m1", "m2"}));
    ASSERT_TRUE(landing.land(std::move(rows.texts), std::move(rows.records)));
    EXPECT_EQ(landingIds(store().getEntityList(StoreKeys::mocks)), (QStringList{"m3", "m1", "m2"}));
}

TEST_F(ListLandingTest, AWriteOfTheListOrAChangeMadeHereOrAnotherAccountKeepsTheRowsFromLanding) {
    const struct {
        const char* what;
        std::function<void()> meanwhile;
        bool written;
        bool moved;
    } cases[] = {
        {"the list written", [] { store().saveEntityList(StoreKeys::mocks, landingMocks({"m9"})); }, true, true},
        {"a change made here", [] { clock().touch(QStringLiteral("/mocks/m1")); }, false, true},
        {"another account", [] { sync().setCurrentUserId(QStringLiteral("u2")); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sync().setCurrentUserId(QStringLiteral("u1"));
        store().saveEntityList(StoreKeys::mocks, landingMocks({"m1", "m2"}));
        ListLanding landing = this->landing();
        ASSERT_TRUE(landing.begin());
        c.meanwhile();
        EXPECT_EQ(landing.written(), c.written);
        EXPECT_EQ(landing.moved(), c.moved);
        EXPECT_FALSE(landing.stillLands());
        const QStringList before = landingIds(store().getEntityList(StoreKeys::mocks));
        if (c.written) {
            // A change written meanwhile is never written over.
            entity_rows::Rows rows = rowsOf(landing, landingMocks({"m3"}));
            EXPECT_FALSE(landing.land(std::move(rows.texts), std::move(rows.records)));
            EXPECT_EQ(landingIds(store().getEntityList(StoreKeys::mocks)), before);
        }
    }
}

TEST_F(ListLandingTest, NoTryBeginsForAListNotKeptAsRowsForAnotherAccountOrAfterThreeTries) {
    // Nothing stored, and a value of an earlier form: the caller merges on the interface's thread.
    EXPECT_FALSE(landing().begin());
    store().saveEntityList(StoreKeys::mocks, Json::object());
    EXPECT_FALSE(landing().begin());

    store().saveEntityList(StoreKeys::mocks, landingMocks({"m1"}));
    ListLanding asked = landing();
    sync().setCurrentUserId(QStringLiteral("u2"));
    EXPECT_FALSE(asked.begin());
    sync().setCurrentUserId(QStringLiteral("u1"));

    ListLanding tried = landing();
    for (int i = 1; i <= ListLanding::kTries; ++i) {
        ASSERT_TRUE(tried.begin());
        EXPECT_EQ(tried.tries(), i);
    }
    EXPECT_FALSE(tried.begin());
}

TEST_F(ListLandingTest, NoTryBeginsWhenTheListCannotBeRead) {
    store().saveEntityList(StoreKeys::mocks, landingMocks({"m1"}));
    // Started again, so the list is read from the file and meets the fault.
    restartApp();
    ListLanding landing = this->landing();
    testing_support::ListsUnreadable away(store().prefs());
    EXPECT_FALSE(landing.begin());
    away.clear();
    EXPECT_TRUE(landing.begin());
}
