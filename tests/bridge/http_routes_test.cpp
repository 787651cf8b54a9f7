// The bridge's plain HTTP routes over real connections to its loopback port: the
// built-in adapter script, its digest and installed plugins' files.
#include "bridge/http_routes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/digest.hpp"
#include "bridge/adapter_stub.hpp"
#include "bridge/server/http_framing.hpp"
#include "bridge_fixture.hpp"
#include "plugin_files.hpp"

namespace postwren::bridge {
namespace {

namespace fs = std::filesystem;

struct Response {
  std::string status_line;
  std::string head;
  std::string body;
};

Response parse_response(const std::string& raw) {
  Response r;
  auto end = raw.find("\r\n\r\n");
  r.head = raw.substr(0, end);
  r.status_line = r.head.substr(0, r.head.find("\r\n"));
  if (end != std::string::npos) r.body = raw.substr(end + 4);
  return r;
}

class HttpRoutesTest : public BridgeTest {
 protected:
  HttpRoutesTest() {
    install("demo", "adapter.iife.js", "globalThis.demo = 1;");
    install("demo", "assets/config.json", R"({"a":1})");
    install("other", "adapter.iife.js", "globalThis.other = 1;");
  }

  void install(const std::string& id, const std::string& rel, const std::string& content) {
    auto file = plugins_dir() / id / rel;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << content;
  }
  fs::path plugins_dir() const { return app_.data_dir() / "plugins"; }

  BridgeOptions options_with_routes() const {
    BridgeOptions options = patient_options();
    options.http_routes = http_routes::route_table(plugin_files(plugins_dir()));
    return options;
  }

  Response get(const std::string& request) {
    test_peers::RawClient client(port_);
    EXPECT_TRUE(client.connected());
    client.send(request);
    return parse_response(client.read_all());
  }
  Response get_path(const std::string& path) { return get("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"); }
};

TEST_F(HttpRoutesTest, ServesTheAdapterScriptAndItsDigest) {
  start(options_with_routes());
  const std::string script(adapter_stub::script());
  // A POST without Content-Length has no body, and is served as any other.
  for (std::string request :
       {"GET /adapters.iife.js?v=2 HTTP/1.1\r\n\r\n", "POST /adapters.iife.js HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        "POST /adapters.iife.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "GET /adapters.iife.jsx HTTP/1.1\r\n\r\n"}) {
    auto r = get(request);
    EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK") << request;
    EXPECT_NE(r.head.find("Content-Type: application/javascript; charset=utf-8"), std::string::npos);
    EXPECT_EQ(r.body, script);
  }
  auto digest = get_path("/adapters.sha256#x");
  EXPECT_EQ(digest.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(digest.body, base::digest::sha256_hex(script));
  EXPECT_NE(digest.head.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
}

TEST_F(HttpRoutesTest, ServesPluginFilesAndRefusesEveryEscape) {
  start(options_with_routes());
  fs::create_directories(app_.data_dir() / "outside");
  std::ofstream(app_.data_dir() / "outside" / "secret.txt") << "secret";
  fs::create_symlink(app_.data_dir() / "outside" / "secret.txt", plugins_dir() / "demo" / "link.js");
  std::ofstream(plugins_dir() / "demo" / ".env") << "TOKEN=1";
  ASSERT_EQ(::mkfifo((plugins_dir() / "demo" / "pipe.js").c_str(), 0644), 0);

  auto script = get_path("/plugins/demo");
  EXPECT_EQ(script.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(script.body, "globalThis.demo = 1;");
  auto config = get_path("/plugins/demo/assets/config.json");
  EXPECT_EQ(config.body, R"({"a":1})");
  EXPECT_NE(config.head.find("application/javascript; charset=utf-8"), std::string::npos);

  struct Case {
    std::string path;
    std::string body_start;
  };
  const Case refused[] = {
      {"/plugins/", "Plugin error: invalid plugin id"},
      {"/plugins/demo/../other/adapter.iife.js", "Plugin error: path traversal detected"},
      {"/plugins/demo/.env", "Plugin error: path traversal detected"},
      {"/plugins/demo/link.js", "Plugin error: path traversal detected"},
      {"/plugins/demo/%2e%2e%2fother/adapter.iife.js", "Plugin error: "},  // not decoded: no such file
      {"/plugins/demo/", "Plugin error: "},                                // the folder itself
      {"/plugins/demo/pipe.js", "Plugin error: not a regular file"},
      {"/plugins/de%2Fmo/adapter.iife.js", "Plugin error: invalid plugin id"},
  };
  for (const auto& c : refused) {
    auto r = get_path(c.path);
    EXPECT_EQ(r.status_line, "HTTP/1.1 404 Not Found") << c.path;
    EXPECT_TRUE(r.body.starts_with(c.body_start)) << c.path << ": " << r.body;
    EXPECT_EQ(r.body.find("secret"), std::string::npos);
    EXPECT_NE(r.head.find("Access-Control-Allow-Origin: *"), std::string::npos);
    EXPECT_NE(r.head.find("Connection: close"), std::string::npos);
  }
  // Requests the listener routes here but no route serves (the listener hands other
  // requests to the WebSocket side).
  for (std::string request : {"GET\r\n\r\n", "", "GET /nothing HTTP/1.1\r\n\r\n"}) {
    auto r = http_routes::serve_route_table(*bridge_, plugin_files(plugins_dir()),
                                            server::http_framing::parse_head(request));
    EXPECT_EQ(r.status, "404 Not Found");
    EXPECT_EQ(r.body, "not found");
  }
}

// Files are sent in pieces: byte for byte across the pieces' edges, with the length
// announced first.
TEST_F(HttpRoutesTest, ServesAFileOfManyPiecesByteForByte) {
  start(options_with_routes());
  std::string content(3 * 65536 + 123, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + (i * 7 + i / 65536) % 26);
  install("demo", "big.js", content);
  auto r = get_path("/plugins/demo/big.js");
  EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
  EXPECT_NE(r.head.find("\r\nContent-Length: " + std::to_string(content.size()) + "\r\n"), std::string::npos);
  EXPECT_NE(r.head.find("\r\nContent-Type: application/javascript; charset=utf-8\r\n"), std::string::npos);
  EXPECT_TRUE(r.body == content) << r.body.size() << " bytes";
}

// A file larger than what the sockets between bridge and client can hold, so that the
// bridge is still sending when the test acts.
class BigPluginFile : public HttpRoutesTest {
 protected:
  static constexpr std::uintmax_t kSize = 64u << 20;
  BigPluginFile() {
    install("demo", "big.js", "");
    fs::resize_file(plugins_dir() / "demo" / "big.js", kSize);  // sparse: costs no disk
  }
  // A client that has read the answer's head and stops reading there.
  std::unique_ptr<test_peers::RawClient> stalled_reader() {
    auto client = std::make_unique<test_peers::RawClient>(port_);
    client->send("GET /plugins/demo/big.js HTTP/1.1\r\n\r\n");
    auto head = client->read_through("\r\n\r\n");
    EXPECT_TRUE(head && head->find("Content-Length: " + std::to_string(kSize)) != std::string::npos);
    return client;
  }
};

TEST_F(BigPluginFile, AClientThatStopsReadingIsLetGo) {
  auto options = options_with_routes();
  // The limit of each piece of the answer; the request, sent whole at once, is read
  // within it.
  options.timings.connection.handshake = 2s;
  start(std::move(options));
  auto stalled = stalled_reader();
  EXPECT_TRUE(eventually_logged("extension bridge session ended: http write body: "));
  EXPECT_EQ(get_path("/plugins/demo").body, "globalThis.demo = 1;");
}

// Answers past their bound drop the oldest, which its client sees cut short; the
// others are written whole.
TEST_F(BigPluginFile, AnswersPastTheirBoundDropTheOldest) {
  auto options = options_with_routes();
  options.timings.connection.handshake = kNever;  // no stalled answer is let go for its time
  options.limits.max_http_answers = 2;
  start(std::move(options));
  std::vector<std::unique_ptr<test_peers::RawClient>> readers;
  for (int i = 0; i < 3; ++i) readers.push_back(stalled_reader());
  EXPECT_TRUE(eventually_logged("extension bridge dropped the oldest HTTP answer still being written"));
  EXPECT_LT(readers[0]->read_all().size(), kSize);
  EXPECT_EQ(readers[1]->read_all().size(), kSize);
  EXPECT_EQ(readers[2]->read_all().size(), kSize);
}

TEST_F(BigPluginFile, AFileCutShortWhileSentEndsTheAnswerEarly) {
  start(options_with_routes());
  auto reader = stalled_reader();
  fs::resize_file(plugins_dir() / "demo" / "big.js", 1u << 20);
  const std::string rest = reader->read_all();
  EXPECT_GT(rest.size(), 0u);
  EXPECT_LT(rest.size(), kSize);
  EXPECT_TRUE(eventually_logged("extension bridge session ended: http write body: the file became shorter"));
}

TEST_F(HttpRoutesTest, PluginFilesNeedTheApplicationHandle) {
  // A bridge that was never started with the application handle: only the listener runs.
  bridge_ =
      std::make_unique<ExtensionBridgeHandle>(ExtensionBridgeHandle::create(port_, kToken, options_with_routes()));
  ASSERT_TRUE((*bridge_)->restart_listener());
  auto r = get_path("/plugins/demo");
  EXPECT_EQ(r.status_line, "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(r.body, "app handle not available");
  EXPECT_EQ(get_path("/adapters.iife.js").status_line, "HTTP/1.1 200 OK");
}

// The plugin subsystem gets the path after the prefix, without the query, read as UTF-8
// with bad sequences replaced.
TEST_F(HttpRoutesTest, APluginPathIsReadAsUtf8) {
  start(options_with_routes());
  std::string asked;
  const http_routes::PluginFiles recording = [&](std::string_view route_path) {
    asked = route_path;
    return plugin_files(plugins_dir())(route_path);
  };
  const auto request = server::http_framing::parse_head(
      "GET /plugins/demo/x\xFF"
      "y.js?v=1 HTTP/1.1\r\n\r\n");
  auto r = http_routes::serve_route_table(*bridge_, recording, request);
  EXPECT_EQ(asked, "demo/x\xEF\xBF\xBDy.js");
  EXPECT_EQ(r.status, "404 Not Found");
}

TEST(HttpRoutes, AChainAsksItsRoutesInOrder) {
  using Answer = std::optional<server::HttpResponse>;
  auto declines = [](const manager::ExtensionBridgeHandle&, const server::HttpRequest&, std::stop_token) -> Answer {
    return std::nullopt;
  };
  auto answers = [](const manager::ExtensionBridgeHandle&, const server::HttpRequest&, std::stop_token) -> Answer {
    return server::HttpResponse{"200 OK", "text/plain", "first"};
  };
  auto bridge = manager::ExtensionBridgeHandle::create(test_peers::free_port(), kToken);
  auto chained = http_routes::chain({declines, answers, http_routes::route_table(plugin_files("/plugins"))});
  const auto request = server::http_framing::parse_head("GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(chained(bridge, request, {})->body, "first");
  EXPECT_FALSE(http_routes::chain({declines})(bridge, request, {}));
}

}  // namespace
}  // namespace postwren::bridge
