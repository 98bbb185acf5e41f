// A hub on a fresh database in a temporary folder, driven message by message with a hand-set clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "server/hub.h"

namespace fs = std::filesystem;

inline fs::path freshDir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("qb_server_" + name + "_" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(d, ec);
    fs::create_directories(d);
    return d;
}

struct Reply {
    uint64_t conn;
    JVal msg;
    bool close;
    std::string type() const { return msg.get("type").string; }
    std::string text(const char* key) const { return msg.get(key).string; }
};

struct HubFixture : ::testing::Test {
    fs::path dir;
    Hub hub;
    int64_t clock = 1'760'000'000'000;
    std::vector<std::string> logLines;
    // "lobby" pushes are kept apart from the replies: the latest one and how many came, per connection.
    std::map<uint64_t, JVal> lobbies;
    std::map<uint64_t, int> lobbyCount;

    void SetUp() override {
        dir = freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        hub.now = [this] { return clock; };
        hub.iterations = 1000;
        hub.log = [this](const std::string& l) { logLines.push_back(l); };
        std::string err;
        ASSERT_TRUE(hubOpen(hub, (dir / "qb.db").string(), &err)) << err;
    }
    void TearDown() override {
        hubClose(hub);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::vector<Reply> take() {
        std::vector<Reply> r;
        for (HubOut& o : hubTake(hub)) {
            Reply one{o.conn, parseJson(o.text), o.close};
            if (one.type() == "lobby") {
                lobbies[o.conn] = std::move(one.msg);
                lobbyCount[o.conn]++;
            } else {
                r.push_back(std::move(one));
            }
        }
        return r;
    }
    std::vector<Reply> connect(uint64_t c) {
        hubConnect(hub, c, "127.0.0.1:" + std::to_string(40000 + c));
        return take();
    }
    std::vector<Reply> msg(uint64_t c, const std::string& text) {
        hubMessage(hub, c, text);
        return take();
    }
    // The only reply to a message on its own connection (others may be told things too), or a null reply
    // when there was none or several.
    Reply one(uint64_t c, const std::string& text) {
        std::vector<Reply> mine;
        for (Reply& r : msg(c, text))
            if (r.conn == c) mine.push_back(std::move(r));
        EXPECT_EQ(mine.size(), 1u) << text;
        return mine.size() == 1 ? mine[0] : Reply{c, JVal{}, false};
    }
    // Connects and registers; returns the session token.
    std::string signUp(uint64_t c, const std::string& name, const std::string& pw = "secret1") {
        connect(c);
        Reply r = one(c, "{\"type\":\"register\",\"name\":\"" + name + "\",\"password\":\"" + pw + "\",\"confirm\":\"" + pw + "\"}");
        EXPECT_EQ(r.type(), "auth") << r.text("message");
        return r.text("token");
    }
};
