/*
 * Starts the account program as a child process and learns its port from what it prints. The
 * constructor returns once the port is known, so api has something to connect to.
 */
#include "support/service_process.h"

#include <regex>
#include <stdexcept>

namespace halvorin::account::testing {

namespace {

std::vector<std::string> command_line(const std::vector<std::string>& arguments) {
    // The tests register accounts of their own, all from loopback.
    std::vector<std::string> line{
        HALVORIN_ACCOUNT_PROGRAM,   "--port", "0", "--access-log", "off", "--admin-listen", "off",
        "--registrations-per-hour", "100000"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

} // namespace

ServiceProcess::ServiceProcess(const std::vector<std::string>& arguments)
    : m_child(command_line(arguments)) {
    const auto line = m_child.read_error_line(std::chrono::seconds(30));
    std::smatch port;
    if (!line || !std::regex_search(*line, port, std::regex("listening on http://[^:]+:(\\d+)"))) {
        throw std::runtime_error("the service did not start: " + line.value_or("(no output)"));
    }
    m_port = std::stoi(port[1]);
}

Api ServiceProcess::api() const {
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5);
    client.set_read_timeout(20);
    return Api(std::move(client));
}

} // namespace halvorin::account::testing
