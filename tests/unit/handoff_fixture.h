#pragma once

#include "connection/connection_manager.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

namespace halvorin::testing {

// A manager with recorded processes and a recorded running copy of the client, whose clock
// the test moves on.
struct HandoffFixture : ::testing::Test {
    static constexpr std::uint32_t copy_pid = 50;

    TestEnvironment env;
    std::filesystem::path client = env.root.path() / "bin" / "client";
    std::unique_ptr<ConnectionManager> manager;

    void SetUp() override {
        write_text(client, "");
        manager = std::make_unique<ConnectionManager>(env.environment());
        manager->set_rustdesk_path(client.string());
    }
    std::string add(std::string name, std::string rustdesk_id, bool auto_connect = false) {
        return manager
            ->add_connection(std::move(name), std::move(rustdesk_id), std::nullopt, auto_connect)
            .id;
    }
    const PcConnection& stored(const std::string& id) {
        return manager->connections_by_id().at(id);
    }
    std::uint32_t pid_of(const std::string& id) { return manager->process_ids().at(id); }
    // A copy of the client runs, with its hidden main window.
    void run_copy() {
        env.processes->running[copy_pid] = true;
        env.client_windows->copy = copy_pid;
        env.client_windows->open(copy_pid, "RustDesk");
    }
    void end_copy() {
        env.processes->running[copy_pid] = false;
        env.client_windows->copy.reset();
        env.client_windows->windows.erase(copy_pid);
    }
    // Starts the PC's session; the client hands it to the copy, which opens its window.
    std::uint64_t start_handed_over(const std::string& id, const std::string& label) {
        EXPECT_TRUE(manager->start_connection(id));
        env.processes->exits(pid_of(id), 0);
        return env.client_windows->open(copy_pid, label + " - Remote Desktop - RustDesk");
    }
    void pass(std::chrono::milliseconds time) { env.clock->steady_time += time; }
    void close_window(std::uint64_t handle) {
        for (auto& [pid, windows] : env.client_windows->windows) {
            std::erase_if(windows, [&](const ClientWindow& w) { return w.handle == handle; });
        }
    }
};

} // namespace halvorin::testing
