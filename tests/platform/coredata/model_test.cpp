// Models declared from a description (the model file of the application package).
#include "StoreTestSupport.h"
#include "platform/foundation/Log.h"

namespace storetest {

// Goes the whole way: the description is written to a file, read back as a model, a store is
// opened on that model, and rows are saved and fetched through the model's own templates.
TEST_F(StoreTest, ModelFromDescriptionDeclaresEntitiesDefaultsAndTemplates) {
    // pageIndex and seen declare a default while progress does not; the last checks on the found
    // rows rest on that difference.
    const char* json = R"({
      "entities": [
        {"name": "Bookmark", "attributes": [
          {"name": "comicId", "type": "text"},
          {"name": "pageIndex", "type": "integer", "default": 0},
          {"name": "addBookmarkTime", "type": "date"},
          {"name": "seen", "type": "boolean", "default": false},
          {"name": "progress", "type": "real"}]}],
      "fetchRequests": [
        {"name": "GetBookmark", "entity": "Bookmark"},
        {"name": "GetBookmarkByComicId", "entity": "Bookmark", "predicate": "comicId == $ID"}]})";
    ASSERT_TRUE(files::writeAtomic(dir_ + "/Model.momd", json));
    std::string error;
    auto model = ManagedObjectModel::fromFile(dir_ + "/Model.momd", &error);
    ASSERT_NE(nullptr, model) << error;
    auto entity = model->entityNamed("Bookmark");
    ASSERT_NE(nullptr, entity);
    EXPECT_EQ(AttributeType::Date, entity->attribute("addBookmarkTime")->type);

    Chain c = makeChain(openStore(model));
    // Only comicId is set, so the other attributes show what the model supplies. The id "1" is
    // used twice on purpose: the template with a predicate must find 2 of the 3 rows.
    for (const char* id : {"1", "2", "1"}) c.main->insertNewObjectForEntityForName("Bookmark")->setText("comicId", id);
    saveChainAndWait(c);
    // The variable is passed as ID, without the dollar sign the predicate writes it with.
    auto req = model->fetchRequestFromTemplateWithName("GetBookmarkByComicId", Value::map({{"ID", "1"}}));
    auto found = c.main->executeFetchRequest(*req).objects;
    ASSERT_EQ(2u, found.size());
    EXPECT_TRUE(found[0]->valueForKey("pageIndex").isInt());  // the default, stored
    EXPECT_TRUE(found[0]->valueForKey("seen").isBool());
    EXPECT_TRUE(found[0]->valueForKey("progress").isNull());
    // A template without a predicate needs no variables and matches all three rows.
    EXPECT_EQ(3u, c.main->countForFetchRequest(*model->fetchRequestFromTemplateWithName("GetBookmark")));
}

TEST_F(StoreTest, MalformedModelDescriptionsAreRefused) {
    // One broken rule per entry, in order: root not a map, entities not a list, entity without a
    // name, unknown attribute type, attribute declared twice, template for an undeclared entity,
    // predicate ending after its operator.
    const std::vector<std::string> bad = {
        "[]",
        R"({"entities": {}})",
        R"({"entities": [{"attributes": []}]})",
        R"({"entities": [{"name": "A", "attributes": [{"name": "x", "type": "blob"}]}]})",
        R"({"entities": [{"name": "A", "attributes": [{"name": "x", "type": "text"}, {"name": "x", "type": "text"}]}]})",
        R"({"entities": [{"name": "A", "attributes": []}], "fetchRequests": [{"name": "F", "entity": "B"}]})",
        R"({"entities": [{"name": "A", "attributes": []}], "fetchRequests": [{"name": "F", "entity": "A", "predicate": "x =="}]})",
    };
    LogCapture logs;
    for (auto& json : bad) {
        // Declared inside the loop so that a message left by an earlier entry cannot satisfy the
        // check for this one.
        std::string error;
        EXPECT_EQ(nullptr, ManagedObjectModel::fromDescription(Value::parseJSON(json), &error)) << json;
        EXPECT_FALSE(error.empty()) << json;
    }
    std::string error;
    EXPECT_EQ(nullptr, ManagedObjectModel::fromFile(dir_ + "/absent.momd", &error));
    EXPECT_NE(std::string::npos, error.find("absent.momd"));
}

}  // namespace storetest

namespace storetest {

// A record class's accessor names its attribute through one key for all objects; the key must find the
// attribute wherever each entity has it, in every model, and leave conversions and unknown names to the
// generic path.
TEST_F(StoreTest, CallSiteKeysFindTheirAttributeInEveryEntity) {
    // One set of key objects serves both entities below.
    static const AttributeKey comicId("comicId");
    static const AttributeKey count("chapterIndex");
    static const AttributeKey missing("noSuchAttribute");
    // Moved shares two attribute names with DownloadChapter but keeps chapterIndex as text, and
    // puts extra between them. A key that relied on a position learned from another entity could
    // read or write the wrong attribute here.
    auto other = ManagedObjectModel::create();
    other->addEntity(EntityDescription("Moved", {{"chapterIndex", AttributeType::Text},
                                                 {"extra", AttributeType::Text},
                                                 {"comicId", AttributeType::Text}}));
    Chain shelfChain = makeChain();
    // A different model needs a coordinator and a file of its own.
    Chain movedChain = makeChain(openStore(other, dir_ + "/other.sqlite"));
    auto a = shelfChain.main->insertNewObjectForEntityForName("DownloadChapter");
    auto b = movedChain.main->insertNewObjectForEntityForName("Moved");
    ASSERT_TRUE(a && b);
    struct Case {
        std::shared_ptr<ManagedObject> object;
        const char* id;
        int64_t n;
        const char* storedCount;  // the count as the entity keeps it
    };
    // The objects alternate, so the keys meet the other entity at each step, and the second pass
    // uses new values so that leftovers of the first cannot pass.
    const std::vector<Case> cases = {{a, "11", 7, nullptr}, {b, "22", 8, "8"}, {a, "33", 9, nullptr}, {b, "44", 10, "10"}};
    for (const Case& c : cases) {
        c.object->setText(comicId, c.id);
        c.object->setInteger(count, c.n);
        c.object->setText(missing, "ignored");
        EXPECT_EQ(c.id, c.object->textValue(comicId));
        EXPECT_EQ(c.id, c.object->textValue("comicId"));
        // For b the stored text "8" has to come back as the integer 8.
        EXPECT_EQ(c.n, c.object->integerValue(count));
        if (c.storedCount) EXPECT_EQ(Value(c.storedCount), c.object->valueForKey("chapterIndex"));  // converted to text
        else EXPECT_EQ(Value(static_cast<long long>(c.n)), c.object->valueForKey("chapterIndex"));
        // An undeclared name reads as missing, whereas a declared attribute that was never set,
        // such as extra below, reads as null.
        EXPECT_TRUE(c.object->valueForKey("noSuchAttribute").isMissing());
        EXPECT_EQ("", c.object->textValue(missing));
    }
    EXPECT_TRUE(b->valueForKey("extra").isNull());
}

}  // namespace storetest
