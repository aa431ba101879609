#include "connection/pc_csv.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halvorin {
namespace {

// A PC as a test writes it: line, name, ID, password ("" for none), auto_connect.
struct Row {
    std::size_t line;
    std::string name;
    std::string rustdesk_id;
    std::string password;
    bool auto_connect;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows_of(const CsvPcs& read) {
    std::vector<Row> rows;
    for (const CsvPc& pc : read.pcs) {
        rows.push_back(
            {pc.line, pc.name, pc.rustdesk_id, pc.password.value_or(""), pc.auto_connect});
    }
    return rows;
}

Result<CsvPcs> read_file_bytes(std::string_view bytes) {
    auto text = csv_text_from_file(bytes);
    if (!text) {
        return fail(text.error());
    }
    return pcs_from_csv(*text);
}

TEST(PcCsv, FilesAsSpreadsheetsAndOtherToolsWriteThem) {
    const struct {
        const char* what;
        std::string bytes;
        std::vector<Row> rows;
    } cases[] = {
        {"plain, in the export's order",
         "name,rustdesk_id,password,auto_connect\nA,1,pw,true\n",
         {{2, "A", "1", "pw", true}}},
        {"a byte-order mark, CR LF and headers in any order and case",
         "\xEF\xBB\xBF"
         "Auto_Connect,PASSWORD,RustDesk_ID,Name\r\nyes,,111 222 333,사무실\r\n",
         {{2, "사무실", "111 222 333", "", true}}},
        {"CP949, as Korean Excel saves it",
         "name,id\r\n\xBC\xAD\xB9\xF6\xBD\xC7,123\r\n",
         {{2, "서버실", "123", "", false}}},
        {"semicolons, with commas inside the cells",
         "name;id;auto_connect\n\"Kim, Lee\";5;0\nB,C;6;1\n",
         {{2, "Kim, Lee", "5", "", false}, {3, "B,C", "6", "", true}}},
        {"quotes doubled and line breaks inside quotes keep the lines counted",
         "name,id\n\"say \"\"hi\"\"\",1\n\"two\nlines\",2\n\"three\r\nmore\nlines\",3\nlast,4\n",
         {{2, "say \"hi\"", "1", "", false},
          {3, "two\nlines", "2", "", false},
          {5, "three\r\nmore\nlines", "3", "", false},
          {8, "last", "4", "", false}}},
        {"empty lines and rows of empty cells are passed over",
         "name,id\n\nA,1\n,\n  ,  \nB,2",
         {{3, "A", "1", "", false}, {6, "B", "2", "", false}}},
        {"unknown columns ignored, missing cells empty, no name: the ID",
         "extra,id,name,notes\nx,77\ny,78,Named,more,and more\n",
         {{2, "77", "77", "", false}, {3, "Named", "78", "", false}}},
        {"rustdesk_id wins over id",
         "id,rustdesk_id,name\nold,new,N\n",
         {{2, "N", "new", "", false}}},
        {"the apostrophe our export puts before a formula goes, passwords keep blanks",
         "name,id,password\n'=SUM(A1),'-5,\" p w \"\n'plain,1,\n",
         {{2, "=SUM(A1)", "-5", " p w ", false}, {3, "'plain", "1", "", false}}},
        {"every way of saying yes and no",
         "name,id,auto_connect\na,1,TRUE\nb,2,1\nc,3,Yes\nd,4,예\ne,5,false\nf,6,0\ng,7,No\nh,8,"
         "아니오\n",
         {{2, "a", "1", "", true},
          {3, "b", "2", "", true},
          {4, "c", "3", "", true},
          {5, "d", "4", "", true},
          {6, "e", "5", "", false},
          {7, "f", "6", "", false},
          {8, "g", "7", "", false},
          {9, "h", "8", "", false}}},
    };
    for (const auto& c : cases) {
        const auto read = read_file_bytes(c.bytes);
        ASSERT_TRUE(read) << c.what << ": " << read.error();
        EXPECT_EQ(rows_of(*read), c.rows) << c.what;
        EXPECT_TRUE(read->refused.empty()) << c.what;
    }
}

TEST(PcCsv, RowsThatCannotBePcsAreReportedWithTheirLines) {
    const auto read = read_file_bytes("name,id,auto_connect\n"
                                      "good,1,yes\n"
                                      "no id,,yes\n"
                                      "blank id,   ,\n"
                                      "\"multi\nline\",2,maybe\n"
                                      "control,\"3\x01\",\n"
                                      "long," +
                                      std::string(101, '9') + ",\n");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(rows_of(*read), (std::vector<Row>{{2, "good", "1", "", true}}));
    ASSERT_EQ(read->refused.size(), 5U);
    const std::vector<std::pair<std::size_t, std::string>> expected{
        {3, "RustDesk ID가 비어 있습니다"},
        {4, "RustDesk ID가 비어 있습니다"},
        {5, "auto_connect 값을 알 수 없습니다: maybe"},
        {7, "RustDesk ID에 쓸 수 없는 글자가 있습니다"},
        {8, "RustDesk ID가 너무 깁니다"},
    };
    for (std::size_t at = 0; at < expected.size(); ++at) {
        EXPECT_EQ(read->refused[at].line, expected[at].first) << at;
        EXPECT_EQ(read->refused[at].reason, expected[at].second) << at;
    }
}

TEST(PcCsv, FilesThatHoldNoListFailWithAClearText) {
    const struct {
        const char* what;
        std::string bytes;
        std::string failure;
    } cases[] = {
        {"no ID column", "name,password\nA,x\n", "rustdesk_id (또는 id) 열이 없습니다"},
        {"nothing", "", "비어 있습니다"},
        {"only a byte-order mark", "\xEF\xBB\xBF", "비어 있습니다"},
        {"a quote left open", "name,id\n\"A,1\n", "따옴표가 닫히지 않았습니다"},
        {"a quote inside a cell", "name,id\nA,1\nB\"x,2\n", "줄 3의 따옴표가 맞지 않습니다"},
        {"neither UTF-8 nor CP949", "name,id\n\xFF\xFE\xFF,1\n", "UTF-8도 CP949도 아닙니다"},
    };
    for (const auto& c : cases) {
        const auto read = read_file_bytes(c.bytes);
        ASSERT_FALSE(read) << c.what;
        EXPECT_NE(read.error().find(c.failure), std::string::npos)
            << c.what << ": " << read.error();
    }
}

PcConnection pc(std::string name, std::string rustdesk_id, std::optional<std::string> password,
                bool auto_connect) {
    PcConnection record;
    record.id = "id-" + rustdesk_id;
    record.name = std::move(name);
    record.rustdesk_id = std::move(rustdesk_id);
    record.password = std::move(password);
    record.auto_connect = auto_connect;
    return record;
}

TEST(PcCsv, TagsAreOneCellSeparatedBySemicolons) {
    const auto read = read_file_bytes("name,id,tags\n"
                                      "A,1,\"본사; 3층;;본사 \"\n"
                                      "B,2,\n"
                                      "C,3," +
                                      std::string(41, 'x') + "\n");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->pcs.size(), 2U);
    EXPECT_EQ(read->pcs[0].tags, (std::vector<std::string>{"본사", "3층"}));
    EXPECT_EQ(read->pcs[1].tags, std::vector<std::string>{});
    ASSERT_EQ(read->refused.size(), 1U);
    EXPECT_EQ(read->refused[0].line, 4U);
    EXPECT_NE(read->refused[0].reason.find("40자까지"), std::string::npos);

    const auto without_column = read_file_bytes("name,id\nA,1\n");
    ASSERT_TRUE(without_column);
    EXPECT_EQ(without_column->pcs[0].tags, std::nullopt);

    PcConnection tagged = pc("A", "1", std::nullopt, false);
    tagged.tags = {"본사", "-3층"};
    EXPECT_NE(pcs_to_csv({tagged}, false).find("\"false\",\"본사;-3층\"\r\n"), std::string::npos);
}

TEST(PcCsv, AnExportOpensInSpreadsheetsAndReadsBackAsTheSamePcs) {
    const std::vector<PcConnection> list{
        pc("Kim, Lee \"front\"", "111 222 333", "p,w\"1", true),
        pc("서버실\n2층", "444555666", std::nullopt, false),
        pc("=HYPERLINK(\"x\")", "-1", "@home", false),
        pc("+plus", "7", "\ttab", true),
    };
    const std::string text = pcs_to_csv(list, true);
    EXPECT_TRUE(
        text.starts_with("\xEF\xBB\xBF\"name\",\"rustdesk_id\",\"password\",\"auto_connect\",\"tags\"\r\n"));
    EXPECT_NE(text.find("\"'=HYPERLINK(\"\"x\"\")\",\"'-1\",\"'@home\",\"false\",\"\"\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\"'+plus\",\"7\",\"'\ttab\",\"true\",\"\"\r\n"), std::string::npos);

    const auto read = read_file_bytes(text);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->pcs.size(), list.size());
    for (std::size_t at = 0; at < list.size(); ++at) {
        EXPECT_EQ(read->pcs[at].name, list[at].name) << at;
        EXPECT_EQ(read->pcs[at].rustdesk_id, list[at].rustdesk_id) << at;
        EXPECT_EQ(read->pcs[at].password, list[at].password) << at;
        EXPECT_EQ(read->pcs[at].auto_connect, list[at].auto_connect) << at;
    }

    const std::string without = pcs_to_csv(list, false);
    EXPECT_EQ(without.find("p,w"), std::string::npos);
    EXPECT_EQ(without.find("@home"), std::string::npos);
}

} // namespace
} // namespace halvorin
