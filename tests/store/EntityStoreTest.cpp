/*
 * Exercises EntityStore with a small record type that has a text id and a text body, on the
 * key-value store the fixture provides. Records go in through the typed store or as raw JSON
 * through store(), and both ways are read back under one key. A new EntityStore is built for each
 * call, so what one call saves can reach the next only through the store beneath.
 */
#include "StoreFixture.h"

#include "store/EntityStore.h"

#include <gtest/gtest.h>

namespace {

struct Note {
    QString id;
    QString text;

    // A missing or non-text body throws, which is what makes an entry unreadable below. The id
    // passes through json::idText, so 7 and "7" both become "7".
    static Note fromJson(const Json& j) {
        const Json* text = json::find(j, {"text"});
        if (!text || !text->is_string()) throw json::ReadError("Note: \"text\" is not text");
        return {json::idText(j.value("id", Json())), json::fromStd(text->get<std::string>())};
    }
    [[nodiscard]] Json toJson() const { return Json{{"id", json::toStd(id)}, {"text", json::toStd(text)}}; }
};

const QString kKey = QStringLiteral("svo_test_notes");

class EntityStoreTest : public StoreFixture {
protected:
    EntityStore<Note> notes() { return EntityStore<Note>(store(), kKey); }
    static QStringList ids(const std::vector<Note>& list) {
        QStringList out;
        for (const Note& n : list) out << n.id;
        return out;
    }
};

TEST_F(EntityStoreTest, SavesReplacesFindsAndRemovesByIdAsText) {
    notes().saveAll({{"1", "one"}, {"2", "two"}});
    notes().save({"3", "three"}); // a new record goes first
    EXPECT_EQ(ids(notes().all()), QStringList({"3", "1", "2"}));
    notes().save({"1", "first"}); // the same id is replaced in place
    EXPECT_EQ(ids(notes().all()), QStringList({"3", "1", "2"}));
    EXPECT_EQ(notes().find("1")->text, "first");
    EXPECT_FALSE(notes().find("9").has_value());
    notes().remove("3");
    EXPECT_EQ(ids(notes().all()), QStringList({"1", "2"}));

    // Numbers and texts name the same record.
    store().saveEntityList(kKey, Json::parse(R"([{"id":7,"text":"seven"}])"));
    EXPECT_EQ(notes().find("7")->text, "seven");
}

TEST_F(EntityStoreTest, AnUnreadableEntryIsSkippedAndKept) {
    store().saveEntityList(kKey, Json::parse(R"([{"id":"a","text":5},{"id":"b","text":"bee"}])"));
    EXPECT_EQ(ids(notes().all()), QStringList({"b"}));
    EXPECT_FALSE(notes().find("a").has_value());
    // Only "b" is replaced here; the typed store cannot read "a" but must still write it back
    // unchanged.
    notes().save({"b", "bumble"});
    const JsonList raw = store().getEntityList(kKey);
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0], Json::parse(R"({"id":"a","text":5})"));
    EXPECT_EQ(notes().find("b")->text, "bumble");
}

} // namespace
