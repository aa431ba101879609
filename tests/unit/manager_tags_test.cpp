// Tags through the manager: with a PC's other fields, on many PCs at once, and in the saved file.
#include "connection/connection_manager.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

namespace halvorin {
namespace {

using testing::read_text;
using testing::TestEnvironment;
using Tags = std::vector<std::string>;

std::vector<Tags> tags_of(const ConnectionManager& manager) {
    std::vector<Tags> all;
    for (const PcConnection& record : manager.get_connections()) {
        all.push_back(record.tags);
    }
    return all;
}

TEST(ManagerTags, AnEditKeepsTheTagsUnlessItGivesThem) {
    TestEnvironment env;
    ConnectionManager manager(env.environment());
    const PcConnection pc = manager.add_connection("A", "1", std::nullopt, false, {"본사"});
    ConnectionChange change{.name = "B",
                            .rustdesk_id = "1",
                            .password = std::nullopt,
                            .clear_password = false,
                            .auto_connect = false,
                            .tags = std::nullopt};
    ASSERT_TRUE(manager.update_connection(pc.id, change));
    EXPECT_EQ(tags_of(manager), (std::vector<Tags>{{"본사"}}));
    change.tags = Tags{"창고", "till"};
    ASSERT_TRUE(manager.update_connection(pc.id, change));
    EXPECT_EQ(tags_of(manager), (std::vector<Tags>{{"창고", "till"}}));

    // The next run reads them back from the saved file.
    ConnectionManager next(env.environment());
    EXPECT_EQ(tags_of(next), (std::vector<Tags>{{"창고", "till"}}));
}

TEST(ManagerTags, ManyPcsGainAndLoseTagsInOneChangeOrNotAtAll) {
    TestEnvironment env;
    ConnectionManager manager(env.environment());
    const std::string a = manager.add_connection("A", "1", std::nullopt, false, {"Till"}).id;
    const std::string b = manager.add_connection("B", "2", std::nullopt, false).id;
    Tags twenty;
    for (int i = 0; i < 20; ++i) {
        twenty.push_back("t" + std::to_string(i));
    }
    const std::string full = manager.add_connection("Full", "3", std::nullopt, false, twenty).id;

    const auto added = manager.add_tags({a, b}, {"till", "본사"});
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(added->size(), 2U);
    EXPECT_EQ(tags_of(manager)[0], (Tags{"Till", "본사"}));
    EXPECT_EQ(tags_of(manager)[1], (Tags{"till", "본사"}));

    const auto before = read_text(env.list_file());
    const auto refused = manager.add_tags({a, full}, {"new"});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("Full: "), std::string::npos) << refused.error();
    EXPECT_FALSE(manager.add_tags({a, "no-such-pc"}, {"new"}));
    EXPECT_FALSE(manager.add_tags({a}, {" "}));
    EXPECT_EQ(tags_of(manager)[0], (Tags{"Till", "본사"}));
    EXPECT_EQ(read_text(env.list_file()), before);

    const auto removed = manager.remove_tags({a, b, full}, {"TILL", "t0"});
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->size(), 3U);
    EXPECT_EQ(tags_of(manager)[0], (Tags{"본사"}));
    EXPECT_EQ(tags_of(manager)[1], (Tags{"본사"}));
    EXPECT_EQ(tags_of(manager)[2].size(), 19U);
}

TEST(ManagerTags, TagsInAFileThatCannotBeTagsAreLeftOutAndTheListLoads) {
    TestEnvironment env;
    testing::write_text(env.list_file(), R"([{"id":"x","name":"n","rustdesk_id":"1","password":null,
        "auto_connect":false,"status":"Disconnected","reconnect_attempts":0,"last_connected":null,
        "tags":["  a ","A","","b"]}])");
    ConnectionManager manager(env.environment());
    EXPECT_EQ(tags_of(manager), (std::vector<Tags>{{"a", "b"}}));
}

} // namespace
} // namespace halvorin
