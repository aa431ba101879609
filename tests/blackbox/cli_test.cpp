/*
 * Drives the command-line program from outside, as a child process on pipes, with a temporary home
 * folder and a fake client that logs its arguments. A session keeps one process open and exchanges
 * one JSON line per command, while run_once starts a new process for a command, so what a later
 * run sees has been through the disk. The answers are checked against what is visible from
 * outside: child processes, the client's log and the files under the home folder. The client logs
 * on its own time, so tests that read its log wait for the lines with client_log_with first.
 */
#include "blackbox/cli_process.h"
#include "program_version.h"
#include "support/holding_tracer.h"
#include "support/test_environment.h"

#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace halvorin::testing {
namespace {

using json = nlohmann::json;

// Expected in the status of a connection whose client has vanished. A file transfer in the same
// case answers with the first sentence alone.
constexpr const char* missing_client =
    "Halvorin를 찾을 수 없습니다. Halvorin를 설치하거나 설정에서 경로를 지정해 주세요.";

// GoogleTest builds a new fixture for each test, so no test sees another's list or log. Members
// are initialised in the order they are declared: app_folder and environment are computed from
// home, which therefore has to stay first.
struct CliFixture : ::testing::Test {
    TemporaryFolder home;
    std::filesystem::path app_folder = home.path() / "config" / "Halvorin Manager";
    // Given to the processes that the tests start. A test may add to it before a start, as the one
    // for online states does; processes already running do not see the change.
    std::map<std::string, std::string> environment{
        {"HOME", home.path().string()},
        {"XDG_CONFIG_HOME", (home.path() / "config").string()},
        {"HALVORIN_FAKE_CLIENT_LOG", (home.path() / "client.log").string()},
    };

    std::unique_ptr<CliProcess> stdin_session() {
        return std::make_unique<CliProcess>(std::vector<std::string>{HALVORIN_CLI_PATH, "--stdin"},
                                            environment);
    }
    // dump without an indent writes a single line and escapes line breaks inside values, so one
    // command stays one line.
    static json ask(CliProcess& cli, const std::string& command,
                    const json& args = json::object()) {
        const std::string answer = cli.ask(json{{"command", command}, {"args", args}}.dump());
        return json::parse(answer);
    }
    static json ok(CliProcess& cli, const std::string& command, const json& args = json::object()) {
        const json answer = ask(cli, command, args);
        // Success is judged by the key, not by the value, because a command such as
        // set_rustdesk_path succeeds with null. A failed check does not stop the test; the caller
        // then gets null.
        EXPECT_TRUE(answer.contains("ok")) << command << ": " << answer.dump();
        return answer.value("ok", json());
    }
    // One command in a process of its own, which must succeed; its result and what it wrote
    // on standard error.
    std::pair<json, std::string> run_once(const std::string& command,
                                          const json& args = json::object()) {
        CliProcess cli({HALVORIN_CLI_PATH, command, args.dump()}, environment);
        // The input is closed first, and both streams are read to their end before the wait: a
        // child with more to write than a pipe holds would not exit until somebody reads it.
        cli.close_input();
        const std::string output = cli.read_all_output();
        const std::string errors = cli.read_all_errors();
        EXPECT_EQ(cli.wait(), 0) << command << ": " << errors;
        // A command that printed nothing gives null here, since parsing an empty text would throw.
        return {output.empty() ? json() : json::parse(output), errors};
    }
    static std::vector<std::string> names(const json& list) {
        std::vector<std::string> names;
        for (const json& record : list) {
            names.push_back(record["name"]);
        }
        return names;
    }
    // The clients write their arguments on their own time; wait for `count` lines.
    std::vector<json> client_log_with(std::size_t count) const {
        // Up to 500 rounds of 10 ms, about 5 seconds, reading the file anew in each. When the time
        // is up the lines found so far are returned, so the caller has to compare the size.
        for (int i = 0; i < 500 && client_log().size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return client_log();
    }
    std::vector<json> client_log() const {
        std::vector<json> lines;
        std::istringstream log(read_text(home.path() / "client.log"));
        // One line is one start of the client, written as a JSON array of its arguments.
        for (std::string line; std::getline(log, line);) {
            lines.push_back(json::parse(line));
        }
        return lines;
    }
};

// Waits until the process is gone, or gives up after a few seconds.
bool ends_soon(pid_t pid) {
    // Up to 300 rounds of 10 ms, about 3 seconds. The check after the loop decides, so a process
    // that ends during the last sleep still counts as gone.
    for (int i = 0; i < 300 && process_alive(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !process_alive(pid);
}

// Follows one PC from its addition to its removal in a single process. The steps build on one
// another: the reconnect needs a client that ran, the reset of the counter needs a reconnect, and
// the missing client needs a PC still in the list.
TEST_F(CliFixture, ASessionFromAddToRemoveThroughTheFakeClient) {
    auto cli = stdin_session();
    const json added = ok(*cli, "add_connection",
                          {{"name", "사무실"},
                           {"rustdeskId", "123 456 789"},
                           {"password", "p \"w\""},
                           {"autoConnect", true}});
    const std::string id = added["id"];
    EXPECT_EQ(ok(*cli, "get_connections"), json::array({added}));
    EXPECT_EQ(ok(*cli, "set_rustdesk_path", {{"path", HALVORIN_FAKE_CLIENT_PATH}}), nullptr);

    const json started = ok(*cli, "start_connection", {{"id", id}});
    EXPECT_EQ(started["status"], "Connected");
    ASSERT_EQ(children_of(cli->pid()).size(), 1U);
    const pid_t client = children_of(cli->pid()).front();
    EXPECT_EQ(ok(*cli, "check_health")[0]["status"], "Connected");

    // The first client must have logged its line before it is killed, or the wait for two lines
    // further down could not succeed.
    ASSERT_EQ(client_log_with(1).size(), 1U);
    ::kill(client, SIGKILL);
    // A health check sent before the process is really gone would still find it running and report
    // no drop.
    ASSERT_TRUE(ends_soon(client));
    // The PC asked to be reconnected when its session drops: its client starts again at once.
    const json checked = ok(*cli, "check_health");
    // The check that finds the client dead starts it again in the same call and counts attempt 1,
    // yet still answers Reconnecting. The check after it reports Connected.
    EXPECT_EQ(checked[0]["status"], "Reconnecting");
    EXPECT_EQ(checked[0]["reconnect_attempts"], 1);
    ASSERT_EQ(client_log_with(2).size(), 2U);
    EXPECT_EQ(ok(*cli, "check_health")[0]["status"], "Connected");
    ASSERT_EQ(children_of(cli->pid()).size(), 1U);
    const pid_t second = children_of(cli->pid()).front();
    EXPECT_EQ(ok(*cli, "stop_connection", {{"id", id}})["status"], "Disconnected");
    EXPECT_TRUE(ends_soon(second));

    // A start after a stop begins a new count: the 1 from the reconnect is back to 0.
    EXPECT_EQ(ok(*cli, "start_connection", {{"id", id}})["reconnect_attempts"], 0);
    const pid_t third = children_of(cli->pid()).front();
    EXPECT_EQ(ok(*cli, "stop_connection", {{"id", id}})["status"], "Disconnected");
    EXPECT_TRUE(ends_soon(third));

    ASSERT_FALSE(client_log().empty());
    // The id was added as 123 456 789 and reaches the client without its spaces. The password
    // arrives with its quotes intact, as one argument.
    EXPECT_EQ(client_log()[0], json::array({"--connect", "123456789", "--password", "p \"w\""}));
    EXPECT_TRUE(std::filesystem::exists(home.path() / "config" / "rustdesk" / "RustDesk2.toml"));

    // A client that was there when it was chosen and is gone now.
    const auto lost = home.path() / "lost-client";
    // The copy has to exist while its path is being set, since a path to nothing is refused.
    std::filesystem::copy_file(HALVORIN_FAKE_CLIENT_PATH, lost);
    EXPECT_EQ(ok(*cli, "set_rustdesk_path", {{"path", lost.string()}}), nullptr);
    std::filesystem::remove(lost);
    // Starting a connection succeeds as a command and carries the failure in the record's status;
    // the file transfer answers with an error instead.
    EXPECT_EQ(ok(*cli, "start_connection", {{"id", id}})["status"]["Error"], missing_client);
    EXPECT_EQ(ask(*cli, "start_file_transfer", {{"id", id}}),
              (json{{"error", "Halvorin를 찾을 수 없습니다."}}));

    EXPECT_EQ(ok(*cli, "remove_connection", {{"id", id}}), nullptr);
    EXPECT_EQ(ask(*cli, "remove_connection", {{"id", id}}),
              (json{{"error", "Connection not found"}}));
    EXPECT_EQ(ok(*cli, "get_connections"), json::array());
    cli->close_input();
    // Refused commands leave the session's exit status at 0.
    EXPECT_EQ(cli->wait(), 0);
}

TEST_F(CliFixture, StartAllStopAllAndTheEndOfInputStopEveryClient) {
    auto cli = stdin_session();
    // All three records have the same client id, 1. They remain separate connections, so start_all
    // gives three children.
    for (const char* name : {"a", "b", "c"}) {
        ok(*cli, "add_connection", {{"name", name}, {"rustdeskId", "1"}, {"autoConnect", false}});
    }
    ok(*cli, "set_rustdesk_path", {{"path", HALVORIN_FAKE_CLIENT_PATH}});
    for (const json& record : ok(*cli, "start_all")) {
        EXPECT_EQ(record["status"], "Connected");
    }
    auto clients = children_of(cli->pid());
    EXPECT_EQ(clients.size(), 3U);
    for (const json& record : ok(*cli, "stop_all")) {
        EXPECT_EQ(record["status"], "Disconnected");
    }
    // The pids were taken before stop_all, as the stopped clients no longer show among the living
    // children.
    for (pid_t client : clients) {
        EXPECT_TRUE(ends_soon(client));
    }

    const json first = ok(*cli, "get_connections")[0];
    ok(*cli, "start_connection", {{"id", first["id"]}});
    ok(*cli, "start_file_transfer", {{"id", first["id"]}});
    // One remote-control client and one file transfer for the same record make two children.
    clients = children_of(cli->pid());
    EXPECT_EQ(clients.size(), 2U);
    // No stop command has been sent for these two, so a client that ends now was ended by the
    // program's own shutdown.
    cli->close_input();
    EXPECT_EQ(cli->wait(), 0);
    // The remote-control client is stopped; the file transfer is not ours to end.
    int alive = 0;
    // Counts the survivors: a client that ends adds 0, the file transfer adds 1 after the full
    // wait of about 3 seconds.
    for (pid_t client : clients) {
        alive += ends_soon(client) ? 0 : 1;
    }
    EXPECT_EQ(alive, 1);
    // The transfer has outlived the program, so the test has to end it itself.
    for (pid_t client : clients) {
        ::kill(client, SIGKILL);
    }
}

TEST_F(CliFixture, ExportThenImportAndBadLinesKeepTheRunGoing) {
    auto cli = stdin_session();
    // Three kinds of bad line follow: text that is not JSON, JSON without a command, and a known
    // command with a string where a boolean belongs. Each costs no more than its own answer, and
    // the same process goes on.
    EXPECT_TRUE(json::parse(cli->ask("not json")).contains("error"));
    EXPECT_EQ(json::parse(cli->ask(R"({"args": {}})")),
              (json{{"error", "the line has no \"command\" string"}}));
    EXPECT_TRUE(ask(*cli, "add_connection", {{"autoConnect", "true"}}).contains("error"));
    const json added =
        ok(*cli, "add_connection",
           {{"name", "n"}, {"rustdeskId", "1"}, {"password", "pw"}, {"autoConnect", true}});
    const std::string exported = ok(*cli, "save_config");
    // The export holds the password as plain text, which is how the import below can bring it
    // back.
    EXPECT_NE(exported.find("\"pw\""), std::string::npos);
    ok(*cli, "remove_connection", {{"id", added["id"]}});
    const json imported = ok(*cli, "load_config", {{"json", exported}});
    ASSERT_EQ(imported.size(), 1U);
    // An import keeps the id from the export, so the removals further down can go on using the id
    // from the first add.
    EXPECT_EQ(imported[0]["id"], added["id"]);
    EXPECT_EQ(imported[0]["password"], "pw");
    // Columns count from 1: in [1] the bracket is column 1 and the integer column 2.
    EXPECT_EQ(
        ask(*cli, "load_config", {{"json", "[1]"}}),
        (json{{"error",
               "invalid type: integer `1`, expected struct PcConnection at line 1 column 2"}}));

    // The same export as a file the operator chose, as editors on Windows save it.
    ok(*cli, "remove_connection", {{"id", added["id"]}});
    const auto file = home.path() / "내보낸 목록.json";
    // The three bytes in front are the UTF-8 byte order mark, which is not part of the JSON and
    // has to be skipped before parsing.
    write_text(file, "\xEF\xBB\xBF" + exported);
    const json from_file = ok(*cli, "load_config_file", {{"path", file.string()}});
    ASSERT_EQ(from_file.size(), 1U);
    EXPECT_EQ(from_file[0]["password"], "pw");
    write_text(file, "[1]");
    // The same bad content must give the same error, whether it comes as text or as a file.
    EXPECT_EQ(ask(*cli, "load_config_file", {{"path", file.string()}}),
              ask(*cli, "load_config", {{"json", "[1]"}}));
    const json missing = ask(*cli, "load_config_file", {{"path", (home.path() / "none").string()}});
    EXPECT_TRUE(missing.value("error", "").starts_with("설정 파일을 읽을 수 없습니다: "))
        << missing;
    ok(*cli, "remove_connection", {{"id", added["id"]}});
    cli->close_input();
    EXPECT_EQ(cli->wait(), 0);
    // The import is not saved: the file still holds the list after the remove.
    EXPECT_EQ(read_text(home.path() / "config" / "Halvorin Manager" / "connections.json"), "[]");
}

// The first half runs its commands in separate processes, so the results have been through the
// file. The second half needs a session, because the refusal depends on a client that the same
// process has running.
TEST_F(CliFixture, AnUpdateChangesAPcInPlaceInBothFormsAndTheClientGetsTheNewId) {
    const json added = run_once("add_connection", {{"name", "사무실"},
                                                   {"rustdeskId", "1 11"},
                                                   {"password", "pw"},
                                                   {"autoConnect", false}})
                           .first;
    // A second PC gives the position a meaning: had the update removed the record and appended it
    // again, it would now be at index 1.
    run_once("add_connection", {{"name", "b"}, {"rustdeskId", "2"}, {"autoConnect", false}});
    const std::string id = added["id"];
    const auto [updated, errors] =
        run_once("update_connection",
                 {{"id", id}, {"name", "창고"}, {"rustdeskId", "3 33"}, {"autoConnect", true}});
    EXPECT_EQ(errors, "");
    EXPECT_EQ(updated["id"], id);
    // The update named no password, and the stored one stays. Dropping it takes clearPassword, as
    // the session below does.
    EXPECT_EQ(updated["password"], "pw");
    EXPECT_EQ(run_once("get_connections").first[0], updated) << "saved, in its place";

    // A refused or mistyped call exits as every command does.
    CliProcess refused({HALVORIN_CLI_PATH, "update_connection", json{{"id", id}}.dump()},
                       environment);
    refused.close_input();
    EXPECT_EQ(refused.read_all_errors(),
              "halvorin-cli: command `update_connection`: missing required argument `name`\n");
    // Status 2 marks a call with unusable arguments, as opposed to 1 for a command that was
    // understood and refused.
    EXPECT_EQ(refused.wait(), 2);

    auto cli = stdin_session();
    ok(*cli, "set_rustdesk_path", {{"path", HALVORIN_FAKE_CLIENT_PATH}});
    EXPECT_EQ(ok(*cli, "start_connection", {{"id", id}})["status"], "Connected");
    ASSERT_EQ(client_log_with(1).size(), 1U); // before the stop can end it
    const json change = {{"id", id},
                         {"name", "창고"},
                         {"rustdeskId", "444"},
                         {"clearPassword", true},
                         {"autoConnect", true}};
    // The running client was started with 333, and the change would make it 444. The identical
    // request passes once the connection is stopped.
    EXPECT_EQ(
        ask(*cli, "update_connection", change),
        (json{{"error",
               "연결 중인 PC의 RustDesk ID는 바꿀 수 없습니다. 먼저 연결을 해제해 주세요."}}));
    ok(*cli, "stop_connection", {{"id", id}});
    const json cleared = ok(*cli, "update_connection", change);
    EXPECT_TRUE(cleared["password"].is_null());
    EXPECT_EQ(cleared["last_connected"], ok(*cli, "get_connections")[0]["last_connected"]);
    // The comparison before this would also hold if both values were null; this check shows that
    // the time of the start survived the update.
    EXPECT_FALSE(cleared["last_connected"].is_null());
    ok(*cli, "start_connection", {{"id", id}});
    ASSERT_EQ(client_log_with(2).size(), 2U);
    EXPECT_EQ(client_log().at(0), json::array({"--connect", "333", "--password", "pw"}));
    // A cleared password leaves out the --password argument altogether; it does not pass an empty
    // one.
    EXPECT_EQ(client_log().at(1), json::array({"--connect", "444"}));
    cli->close_input();
    EXPECT_EQ(cli->wait(), 0);
}

TEST_F(CliFixture, TagsTravelWithAddUpdateAndTheBulkCommands) {
    auto cli = stdin_session();
    const json a = ok(
        *cli, "add_connection",
        {{"name", "A"}, {"rustdeskId", "1"}, {"autoConnect", false}, {"tags", {" 본사", "Till"}}});
    // The blank before the first tag is trimmed, while the capital letter of the second is kept.
    EXPECT_EQ(a["tags"], json({"본사", "Till"}));
    const json b =
        ok(*cli, "add_connection", {{"name", "B"}, {"rustdeskId", "2"}, {"autoConnect", false}});
    // A PC without tags has no such key at all, rather than an empty list.
    EXPECT_FALSE(b.contains("tags"));
    EXPECT_EQ(ask(*cli, "add_connection",
                  {{"name", "C"}, {"rustdeskId", "3"}, {"autoConnect", false}, {"tags", {""}}}),
              (json{{"error", "빈 태그는 붙일 수 없습니다"}}));
    const json added =
        ok(*cli, "add_tags", {{"ids", {a["id"], b["id"]}}, {"tags", {"till", "창고"}}});
    EXPECT_EQ(added.size(), 2U);
    EXPECT_EQ(added[1]["tags"], json({"till", "창고"}));
    // Case does not count when tags are compared: TILL takes away what A was given as Till. That
    // leaves A with the two tags found in the saved file at the end.
    ok(*cli, "remove_tags", {{"ids", {a["id"]}}, {"tags", {"TILL"}}});
    const json edited =
        ok(*cli, "update_connection",
           {{"id", b["id"]}, {"name", "B2"}, {"rustdeskId", "2"}, {"autoConnect", false}});
    // An update that does not mention tags leaves them as they were, although it changes the name.
    EXPECT_EQ(edited["tags"], json({"till", "창고"}));
    EXPECT_TRUE(ask(*cli, "add_tags", {{"ids", "x"}, {"tags", {"a"}}}).contains("error"));
    cli->close_input();
    EXPECT_EQ(cli->wait(), 0);
    const json saved = json::parse(read_text(app_folder / "connections.json"));
    EXPECT_EQ(saved[0]["tags"], json({"본사", "창고"}));
}

TEST_F(CliFixture, CsvFilesAndTheClientsOwnPcsComeInThroughTheCommands) {
    const auto csv = home.path() / "pcs.csv";
    write_text(csv, "name;rustdesk_id;auto_connect\n\"A; B\";111 222 333;예\n;;\nX;;1\n");
    const auto dry = run_once("import_csv", {{"path", csv.string()}, {"dry_run", true}}).first;
    EXPECT_EQ(dry, (json{{"added", 1},
                         {"updated", 0},
                         {"refused", {{{"line", 4}, {"reason", "RustDesk ID가 비어 있습니다"}}}},
                         {"duplicates", json::array()}}));
    // The dry run gave its report without changing the list; the real import after it still adds
    // 1.
    EXPECT_EQ(run_once("get_connections").first, json::array());
    EXPECT_EQ(run_once("import_csv", {{"path", csv.string()}}).first["added"], 1);

    write_text(home.path() / "config" / "rustdesk" / "peers" / "555666777.toml",
               "[options]\nalias = \"창고\"\n[info]\nhostname = \"store\"\n");
    // An empty file still counts as a PC, since its id is taken from the file name.
    write_text(home.path() / "config" / "rustdesk" / "peers" / "111222333.toml", "");
    const auto peers = run_once("get_client_peers").first;
    ASSERT_EQ(peers.size(), 2U);
    EXPECT_EQ(peers[0]["id"], "111222333");
    // The list holds this id as 111 222 333, so the comparison has to ignore spaces.
    EXPECT_EQ(peers[0]["in_list"], true);
    // The alias is preferred to the hostname, which the file holds as well.
    EXPECT_EQ(peers[1]["name"], "창고");
    EXPECT_EQ(peers[1]["in_list"], false);
    EXPECT_EQ(names(run_once("add_client_peers", {{"ids", {"555666777"}}}).first),
              std::vector<std::string>{"창고"});

    const auto out = home.path() / "out.csv";
    run_once("export_csv", {{"path", out.string()}});
    // The export begins with a byte order mark, quotes every field and ends its lines with CR LF.
    // The id keeps the spaces it was entered with, and the yes of the import has become true.
    EXPECT_EQ(read_text(out),
              "\xEF\xBB\xBF\"name\",\"rustdesk_id\",\"password\",\"auto_connect\",\"tags\"\r\n"
              "\"A; B\",\"111 222 333\",\"\",\"true\",\"\"\r\n"
              "\"창고\",\"555666777\",\"\",\"false\",\"\"\r\n");
    CliProcess refused({HALVORIN_CLI_PATH, "import_csv", json{{"path", "/nonexistent.csv"}}.dump()},
                       environment);
    refused.close_input();
    EXPECT_NE(refused.read_all_errors().find("CSV 파일을 읽을 수 없습니다"), std::string::npos);
    EXPECT_NE(refused.wait(), 0);
}

TEST_F(CliFixture, OnlineStatesAreAskedOfTheServerAndUnknownWithoutOne) {
    // Entered with a space, this id has to match the 111 that the server is told to call online.
    const auto a =
        run_once("add_connection", {{"name", "a"}, {"rustdeskId", "1 11"}, {"autoConnect", false}});
    const auto b =
        run_once("add_connection", {{"name", "b"}, {"rustdeskId", "222"}, {"autoConnect", false}});
    const std::string a_id = a.first["id"];
    const std::string b_id = b.first["id"];
    // The stand-in server prints its port, then answers 111 as online.
    CliProcess server({HALVORIN_ONLINE_SERVER_PATH, "111"}, environment);
    std::string port;
    // Reads single bytes up to the line break, so as not to wait for a server that keeps its
    // output open. End of file or an error also ends the loop, and a server that printed nothing
    // is caught by the check below.
    for (char c = 0; ::read(server.output_descriptor(), &c, 1) == 1 && c != '\n';) {
        port += c;
    }
    ASSERT_FALSE(port.empty());
    environment["HALVORIN_ONLINE_QUERY_SERVER"] = "127.0.0.1:" + port;
    EXPECT_EQ(run_once("get_online_states").first, (json{{a_id, "online"}, {b_id, "offline"}}));
    // Naming one id does not narrow the answer: both PCs are reported.
    EXPECT_EQ(run_once("get_online_states", {{"ids", {a_id}}}).first,
              (json{{a_id, "online"}, {b_id, "offline"}}));
    ::kill(server.pid(), SIGKILL);
    environment["HALVORIN_ONLINE_QUERY_SERVER"] = "127.0.0.1:" + port;
    // A server that cannot be reached says nothing about the PCs, so both are unknown and neither
    // is offline.
    EXPECT_EQ(run_once("get_online_states").first, (json{{a_id, "unknown"}, {b_id, "unknown"}}));
}

TEST_F(CliFixture, TheOneCommandFormUsesExitStatuses) {
    // An empty errors text does not mean that nothing may be written. With status 2 some message
    // must appear, its wording left open; with status 0 standard error is not checked.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
        std::string errors;
    };
    // Status 0 is success, 1 a command that was understood but failed, and 2 a call that could not
    // be used: an unknown command, broken JSON, no command, or an extra argument after --version.
    const std::vector<Case> cases{
        {{"get_connections"}, 0, "[]\n", ""},
        {{"remove_connection", R"({"id":"x"})"}, 1, "", "Connection not found\n"},
        {{"get_connection"}, 2, "", "halvorin-cli: unknown command \"get_connection\"\n"},
        {{"remove_connection", "{"}, 2, "", ""},
        {{}, 2, "", ""},
        {{"--version"}, 0, std::string("halvorin-cli ") + program_version + "\n", ""},
        {{"--version", "{}"}, 2, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{HALVORIN_CLI_PATH};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        CliProcess cli(arguments, environment);
        cli.close_input();
        const std::string output = cli.read_all_output();
        const std::string errors = cli.read_all_errors();
        EXPECT_EQ(cli.wait(), c.status) << arguments.back();
        EXPECT_EQ(output, c.output);
        if (!c.errors.empty()) {
            EXPECT_EQ(errors, c.errors);
        } else if (c.status == 2) {
            EXPECT_FALSE(errors.empty());
        }
    }
    CliProcess help({HALVORIN_CLI_PATH, "--help"}, environment);
    EXPECT_NE(help.read_all_output().find("--stdin"), std::string::npos);
    EXPECT_EQ(help.wait(), 0);
}

TEST_F(CliFixture, AChosenClientIsRememberedForTheNextRunAndAMissingOneIsRefused) {
    const auto run = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{HALVORIN_CLI_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        CliProcess cli(argv, environment);
        cli.close_input();
        // The output is read to its end while the status is still a placeholder 0; wait then fills
        // in the real one.
        std::pair<std::string, int> result{cli.read_all_output(), 0};
        result.second = cli.wait();
        return result;
    };
    const json chosen = {{"path", HALVORIN_FAKE_CLIENT_PATH}};
    // A command without a result still prints JSON, here null and a line break.
    EXPECT_EQ(run({"set_rustdesk_path", chosen.dump()}), std::make_pair(std::string("null\n"), 0));
    EXPECT_EQ(run({"set_rustdesk_path", R"({"path":"/no/such/client"})"}).second, 1);
    const auto [shown, status] = run({"get_rustdesk_path"});
    EXPECT_EQ(status, 0);
    // This is a new process, so the path comes from disk. The refused path in between has not
    // replaced the earlier choice.
    EXPECT_EQ(json::parse(shown), (json{{"path", HALVORIN_FAKE_CLIENT_PATH}, {"exists", true}}));
}

TEST_F(CliFixture, TheMachineIdIsTheSameInEveryRunAndApartFromTheList) {
    const auto [first, errors] = run_once("get_machine_id");
    ASSERT_TRUE(first.is_string()) << first.dump();
    EXPECT_EQ(first.get<std::string>().size(), 36U);
    EXPECT_EQ(errors, "");
    const auto cli = stdin_session();
    // The session has to give the id that the earlier process made, and give it again when asked
    // twice.
    EXPECT_EQ(ok(*cli, "get_machine_id"), first);
    EXPECT_EQ(ok(*cli, "get_machine_id"), first);
    EXPECT_EQ(ok(*cli, "get_connections"), json::array());
    EXPECT_EQ(read_text(app_folder / "machine-id"), first.get<std::string>() + "\n");
    // Neither asking for the id nor listing no PCs may create the list's file.
    EXPECT_FALSE(std::filesystem::exists(app_folder / "connections.json"));
}

TEST_F(CliFixture, AClientStartedByOneCommandOutlivesItAndIsFoundInDownloads) {
    // No path is set in this test: the program has to find the client by itself in the Downloads
    // folder under HOME.
    const auto client = home.path() / "Downloads" / "Halvorin-Setup" / "rustdesk";
    std::filesystem::create_directories(client.parent_path());
    std::filesystem::copy_file(HALVORIN_FAKE_CLIENT_PATH, client);
    const auto run = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{HALVORIN_CLI_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        CliProcess cli(argv, environment);
        cli.close_input();
        const std::string output = cli.read_all_output();
        EXPECT_EQ(cli.wait(), 0) << cli.read_all_errors();
        return json::parse(output);
    };
    const json added =
        run({"add_connection", R"({"name":"n","rustdeskId":"4 2","autoConnect":false})"});
    EXPECT_EQ(run({"start_connection", json{{"id", added["id"]}}.dump()})["status"], "Connected");
    // The process that started the client has already ended, so the log line may come after its
    // answer.
    ASSERT_EQ(client_log_with(1).size(), 1U);
    EXPECT_EQ(client_log().at(0), json::array({"--connect", "42"}));

    std::vector<pid_t> survivors;
    // The client's parent is gone, so children_of cannot find it. The exe link of a process in
    // /proc names its program, and the temporary path belongs to this test's copy alone.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        // With an error code, read_symlink does not throw for entries that have no such link or
        // may not be read; it gives an empty path, which does not match.
        if (std::filesystem::read_symlink(entry.path() / "exe", error) == client) {
            survivors.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    ASSERT_EQ(survivors.size(), 1U);
    EXPECT_TRUE(process_alive(survivors[0]));
    ::kill(survivors[0], SIGKILL);
}

TEST_F(CliFixture, TheListKeepsItsOrderAcrossRunsAndAnImportIsAppendedInItsOwnOrder) {
    std::vector<std::string> expected;
    {
        // The inner scope ends the session before another process reads the list from disk.
        auto cli = stdin_session();
        // Sorted by name, pc 10 would come before pc 2, so 25 entries are enough to tell the order
        // of adding from an alphabetical one.
        for (int i = 0; i < 25; ++i) {
            expected.push_back("pc " + std::to_string(i));
            ok(*cli, "add_connection",
               {{"name", expected.back()}, {"rustdeskId", "1"}, {"autoConnect", false}});
        }
        EXPECT_EQ(names(ok(*cli, "get_connections")), expected);
        cli->close_input();
        EXPECT_EQ(cli->wait(), 0);
    }
    EXPECT_EQ(names(run_once("get_connections").first), expected);

    // Imported records use the field names of the saved list, such as rustdesk_id, where
    // add_connection takes rustdeskId.
    json import = json::array();
    // These names are in no alphabetical order, so sorting the imported part would show.
    for (const char* name : {"z", "a", "m"}) {
        import.push_back({{"id", std::string("import-") + name},
                          {"name", name},
                          {"rustdesk_id", "1"},
                          {"auto_connect", false},
                          {"status", "Disconnected"},
                          { "reconnect_attempts",
                            0 }});
        expected.push_back(name);
    }
    auto cli = stdin_session();
    // load_config answers with the whole list, here the 25 earlier names followed by the 3
    // imported ones.
    EXPECT_EQ(names(ok(*cli, "load_config", {{"json", import.dump()}})), expected);
    cli->close_input();
    EXPECT_EQ(cli->wait(), 0);
}

TEST_F(CliFixture, AnImportedPasswordReachesTheClientAsWritten) {
    // The prefix could be taken for a marker, but the value is an ordinary password: the list, the
    // export and the client's argument must all show it letter for letter.
    const std::string password = "halvorin-protected:c2VjcmV0";
    const json import = json::array({{{"id", "x"},
                                      {"name", "n"},
                                      {"rustdesk_id", "1"},
                                      {"password", password},
                                      {"auto_connect", false},
                                      {"status", "Disconnected"},
                                      {"reconnect_attempts", 0}}});
    auto cli = stdin_session();
    EXPECT_EQ(ok(*cli, "load_config", {{"json", import.dump()}})[0]["password"], password);
    EXPECT_EQ(json::parse(ok(*cli, "save_config").get<std::string>())[0]["password"], password);
    ok(*cli, "set_rustdesk_path", {{"path", HALVORIN_FAKE_CLIENT_PATH}});
    ok(*cli, "start_connection", {{"id", "x"}});
    ASSERT_EQ(client_log_with(1).size(), 1U);
    EXPECT_EQ(client_log()[0], json::array({"--connect", "1", "--password", password}));
    cli->close_input();
    EXPECT_EQ(cli->wait(), 0);
}

TEST_F(CliFixture, AFailedSaveIsReportedAndMadeGoodAtTheEndOfTheRun) {
    auto cli = stdin_session();
    ok(*cli, "add_connection", {{"name", "a"}, {"rustdeskId", "1"}, {"autoConnect", false}});
    const auto list = app_folder / "connections.json";
    // The first add has already written the list, and that file must go before a folder can take
    // its name.
    std::filesystem::remove(list);
    write_text(list / "blocker", ""); // a folder in its place
    // The command answers with the failed save, yet the new PC stays in the session's list, as the
    // file shows at the end.
    EXPECT_EQ(
        ask(*cli, "add_connection",
            {{"name", "b"}, {"rustdeskId", "2"}, {"password", "s3cret"}, {"autoConnect", false}}),
        (json{{"error", "cannot save " + list.string() + ": Is a directory (os error 21)"}}));
    // With the folder gone a save can succeed again. No further command is sent, so the second PC
    // reaches the file through the save at the end of input.
    std::filesystem::remove_all(list);
    cli->close_input();
    EXPECT_EQ(cli->wait(), 0);
    const std::string errors = cli->read_all_errors();
    // The failure is written once, in the words of the answer, without the password; the later
    // success adds nothing.
    EXPECT_EQ(errors, "cannot save " + list.string() + ": Is a directory (os error 21)\n");
    EXPECT_EQ(names(json::parse(read_text(list))), (std::vector<std::string>{"a", "b"}));
}

TEST_F(CliFixture, ADamagedKeyFileNoLongerStopsSaving) {
    run_once("add_connection",
             {{"name", "old"}, {"rustdeskId", "1"}, {"password", "old"}, {"autoConnect", false}});
    write_text(app_folder / "secret.key", ""); // as a crash could once leave it
    const auto [added, errors] = run_once(
        "add_connection",
        {{"name", "new"}, {"rustdeskId", "2"}, {"password", "new"}, {"autoConnect", false}});
    EXPECT_EQ(errors, "");
    EXPECT_EQ(added["password"], "new");
    const json list = run_once("get_connections").first;
    EXPECT_EQ(names(list), (std::vector<std::string>{"old", "new"}));
    // What was lost is the password stored before the key was emptied. Its record stays in the
    // list, and the new password can be read back by another process.
    EXPECT_EQ(list[0]["password"], nullptr);
    EXPECT_EQ(list[1]["password"], "new");
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(app_folder)) {
        if (entry.path().filename().string().starts_with("secret.key.unreadable-")) {
            kept.push_back(read_text(entry.path()));
        }
    }
    // The damaged key file is set aside under a new name with its content unchanged, and this
    // happened exactly once.
    EXPECT_EQ(kept, std::vector<std::string>{""});
}

TEST_F(CliFixture, StoppingAClientHeldInTheSystemAnswersAndReportsIt) {
    auto cli = stdin_session();
    const json added =
        ok(*cli, "add_connection", {{"name", "n"}, {"rustdeskId", "1"}, {"autoConnect", false}});
    ok(*cli, "set_rustdesk_path", {{"path", HALVORIN_FAKE_CLIENT_PATH}});
    ok(*cli, "start_connection", {{"id", added["id"]}});
    ASSERT_EQ(children_of(cli->pid()).size(), 1U);
    const pid_t client = children_of(cli->pid()).front();
    HoldingTracer tracer(client);
    // A system may forbid tracing another process. The client is killed before the skip, since
    // GTEST_SKIP returns from the test at once.
    if (!tracer.holding()) {
        ::kill(client, SIGKILL);
        GTEST_SKIP() << "this system does not let us trace the client";
    }
    // The client is still held at this point, so the stop has to answer without seeing it end.
    EXPECT_EQ(ok(*cli, "stop_connection", {{"id", added["id"]}})["status"], "Disconnected");
    EXPECT_EQ(ok(*cli, "check_health")[0]["status"], "Disconnected");
    // Let go only after both answers, so that they were given while the client was held.
    tracer.let_go();
    cli->close_input();
    EXPECT_EQ(cli->wait(), 0);
    // The report appears exactly once: neither the health check nor the end of the session repeats
    // it.
    EXPECT_EQ(cli->read_all_errors(), "client process " + std::to_string(client) +
                                          " did not end within 5000 ms of SIGKILL; no longer "
                                          "waiting for it\n");
}

} // namespace
} // namespace halvorin::testing
