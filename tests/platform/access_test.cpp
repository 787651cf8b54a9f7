// The access checker's parts: URLs, label and URL patterns, origins, resolving
// capabilities against manifests, admission, and the opener's scope.
#include "platform/shell/access.hpp"

#include <gtest/gtest.h>

namespace postwren::platform::shell {
namespace {

TEST(UrlTest, TakesAbsoluteUrlsApartAndRefusesTheRest) {
  // One URL with every part present. Scheme and host are expected in lower case, while the user
  // name keeps its capital; the port becomes a number, and query and fragment lose their `?` and
  // `#`.
  auto url = parse_url("HTTPS://User@Example.COM:8443/a/b?x=1#top");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, (Url{"https", "User", "example.com", 8443, "/a/b", "x=1", "top"}));
  // No `//` follows the scheme, so there is no host part: the whole rest is the path, and its `@`
  // splits off no user.
  EXPECT_EQ(*parse_url("mailto:me@example.com"), (Url{"mailto", {}, {}, {}, "me@example.com", {}, {}}));
  // A scheme of the program's own is parsed like http, and a port that is left out stays empty.
  EXPECT_EQ(*parse_url("beaconry-feedback://localhost/?locale=en"),
            (Url{"beaconry-feedback", {}, "localhost", {}, "/", "locale=en", {}}));
  // The brackets stay part of the host, so the colons inside them are not taken for the start of
  // the port.
  EXPECT_EQ(*parse_url("http://[::1]:1430/"), (Url{"http", {}, "[::1]", 1430, "/", {}, {}}));

  // `1http` counts as relative because a scheme has to start with a letter. 99999 is above the
  // highest port, 65535, and `8o` ends in a letter. `http:` fails for want of a host even without
  // slashes, whereas `mailto:` above needs none.
  const std::pair<const char*, const char*> bad[] = {
      {"/index.html", "relative URL without a base"},
      {"index.html", "relative URL without a base"},
      {"1http://x/", "relative URL without a base"},
      {"http://x/a b", "invalid URL character"},
      {"http://x/\n", "invalid URL character"},
      {"http://x:99999/", "invalid port number"},
      {"http://x:8o/", "invalid port number"},
      {"https:///path", "empty host"},
      {"http:", "empty host"},
  };
  for (auto [text, message] : bad) {
    auto parsed = parse_url(text);
    // Stops the test here when a bad URL parses, before error() is read from a result that holds
    // none.
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), message) << text;
  }
}

// A pattern has to cover the label from its first to its last character, with case respected, so
// `main` takes neither `main2` nor `Main`.
TEST(GlobPatternTest, MatchesWholeLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // `?` stands for exactly one character, which is why `win-?` refuses `win-12`. `!` turns a
  // bracket set around. `*` also crosses slashes, because a label is no path.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "", false},
      {"feedback-*", "feedback-window", true},
      {"win-?", "win-1", true},
      {"win-?", "win-12", false},
      {"win-[0-9]", "win-7", true},
      {"win-[!0-9]", "win-7", false},
      {"*", "anything/with/slashes", true},
  };
  for (const auto& c : cases) {
    auto glob = GlobPattern::parse(c.pattern);
    // Each pattern must parse, so that a row expecting false tests the matching and not a refused
    // pattern.
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " on " << c.label;
  }
  // fnmatch reads C strings; a NUL must not cut a label short into a match.
  EXPECT_FALSE(GlobPattern::parse("main")->matches(std::string_view("main\0evil", 9)));
  // An unclosed bracket is reported when the pattern is parsed, with the pattern quoted in the
  // message, and not left to show up as a label that fails to match.
  EXPECT_EQ(GlobPattern::parse("win-[0-9").error(), "invalid glob pattern `win-[0-9`: unclosed character class");
  EXPECT_EQ(GlobPattern::parse("").error(), "invalid glob pattern ``: empty pattern");
}

// What a left-out part means depends on the part. A left-out user means none: the URL with `user@`
// is refused by a pattern that leaves host, port and path free.
TEST(UrlPatternTest, FillsLeftOutPartsAsTheGrantsNeed) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches;
  };
  // A URL that does not parse, as in the last row, is simply no match. The row in capitals shows
  // that case in a pattern's scheme and host does not count.
  const Case cases[] = {
      // The feedback page's scheme, whatever the host, port, path, query and fragment.
      {"beaconry-feedback://*", "beaconry-feedback://localhost/?locale=en", true},
      {"beaconry-feedback://*", "beaconry-feedback://other:99/deep/path#f", true},
      {"beaconry-feedback://*", "https://localhost/?locale=en", false},
      {"beaconry-feedback://*", "beaconry-feedback://user@localhost/", false},
      // A path "/" or left out matches any path; query and fragment left out match any.
      {"https://example.com/", "https://example.com/a/b?q#f", true},
      {"https://example.com", "https://example.com/x", true},
      {"https://*.example.com/app/*", "https://docs.example.com/app/page", true},
      {"https://*.example.com/app/*", "https://docs.example.com/other", false},
      // A port left out before a path means none; "*" takes any.
      {"https://example.com/app", "https://example.com:444/app", false},
      {"https://example.com:*/app", "https://example.com:444/app", true},
      {"https://example.com:444/app", "https://example.com:444/app", true},
      {"https://example.com/app?mode=edit", "https://example.com/app?mode=edit", true},
      {"https://example.com/app?mode=edit", "https://example.com/app?mode=view", false},
      {"HTTPS://EXAMPLE.com/", "https://example.com/", true},
      {"https://example.com/*", "not a url", false},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(c.url), c.matches) << c.pattern << " on " << c.url;
  }
  const std::pair<const char*, const char*> bad[] = {
      {"example.com/*", "missing `scheme://`"},
      {"://x", "missing `scheme://`"},
      {"ht tp://x", "white space or control character"},
      {"https://(a|b).com", "groups and escapes are not supported"},
      {"https://x:port/", "invalid port"},
      {"https://u@x/", "user information is not supported"},
      {"https:///path", "empty host"},
      {"1x://y", "invalid scheme"},
  };
  for (auto [text, why] : bad) {
    auto pattern = UrlPattern::parse(text);
    ASSERT_FALSE(pattern) << text;
    // The message repeats the pattern as it was written, so a broken entry can be found in its
    // capability.
    EXPECT_EQ(pattern.error(), "invalid URL pattern `" + std::string(text) + "`: " + why);
  }
}

TEST(OriginTest, OwnPagesAreLocalAndEveryOtherPageRemote) {
  // A page under the base URL is local only when scheme, host, port and the start of the path all
  // agree. With `/app/` as the base path, `/app/index.html` lies under it and `/other` does not.
  LocalOrigins local{.base_url = parse_url("http://localhost:1430/app/").value(), .schemes = {"beaconry-feedback"}};
  // `postwren-app` is local without being listed in `schemes`, but only with the host `localhost`
  // and no user. Text that is no usable page address, such as the empty string, falls on the
  // remote side, where grants are needed.
  const std::pair<const char*, bool> cases[] = {
      {"postwren-app://localhost/index.html", true},
      {"POSTWREN-APP://LOCALHOST/assets/x.js", true},
      {"postwren-app://evil/index.html", false},
      {"postwren-app://me@localhost/index.html", false},
      {"http://localhost:1430/app/index.html", true},
      {"http://localhost:1430/other", false},
      {"http://localhost:1431/app/", false},
      {"https://localhost:1430/app/", false},
      {"beaconry-feedback://localhost/?locale=en", true},
      {"https://example.com/", false},
      {"about:blank", false},
      {"", false},
  };
  for (auto [url, is_local] : cases) {
    const Origin origin = classify_origin(url, local);
    EXPECT_EQ(origin.kind == Origin::Kind::Local, is_local) << url;
    // A remote origin keeps the page's URL unchanged, since grants for remote pages are matched
    // against it.
    if (!is_local) {
      EXPECT_EQ(origin.url, url);
    }
  }
  // Without a base URL (a build without the development server) it is remote.
  EXPECT_EQ(classify_origin("http://localhost:1430/app/index.html", LocalOrigins{}).kind, Origin::Kind::Remote);
}

// A small manifest table: one facility with a default set, one with a denied command.
ManifestTable small_manifests() {
  ManifestTable table;
  Manifest tools;
  // A reference without a facility name points into the same manifest, and `other:` points into
  // another one, so `tools:default` brings both ping and pong.
  tools.default_set = PermissionSet{"default", {"allow-ping", "other:allow-pong"}};
  // The first list holds the commands a permission allows and the second those it denies, as
  // `deny-pong` below shows.
  tools.permissions["allow-ping"] = Permission{"allow-ping", {"ping"}, {}, {}};
  // This permission names no command, so its scope belongs to the facility as a whole and is
  // expected under `global_scopes`, not as a grant.
  tools.permissions["allow-scope"] = Permission{"allow-scope", {}, {}, ScopeSet{{Value{{"url", "https://*"}}}, {}}};
  table["tools"] = tools;
  Manifest other;
  other.permissions["allow-pong"] = Permission{"allow-pong", {"pong"}, {}, {}};
  other.permissions["deny-pong"] = Permission{"deny-pong", {}, {"pong"}, {}};
  table["other"] = other;
  Manifest window;
  window.permissions["allow-show"] = Permission{"allow-show", {"show"}, {}, {}};
  // The key holds `core:`, but the commands of this module are expected under `plugin:window|`,
  // without that prefix.
  table["core:window"] = window;
  return table;
}

Capability capability(std::vector<std::string> permissions) {
  // Local pages and one remote pattern are both admitted, so each allowed command yields two
  // grants. Only the window label `main` is listed.
  return Capability{.windows = {"main"},
                    .webviews = {},
                    .local = true,
                    .remote_urls = {"https://trusted.example/*"},
                    .permissions = std::move(permissions)};
}

TEST(ResolveCapabilitiesTest, ExpandsSetsAndNamesCoreModulesByModule) {
  // ping is named twice, once through the default set and once directly, while pong arrives only
  // through the set's reference to the other manifest.
  auto table = resolve_capabilities(
      {capability({"tools:default", "tools:allow-ping", "tools:allow-scope", "core:window:allow-show"})},
      small_manifests());
  ASSERT_TRUE(table) << table.error();
  // The comparison also fixes the order of the table: by key, not by the order in which the
  // capability names the permissions.
  std::vector<std::string> keys;
  for (const auto& [key, grants] : table->allowed) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"plugin:other|pong", "plugin:tools|ping", "plugin:window|show"}));
  // A command named twice gets the capability's grants once: a local and a remote one.
  ASSERT_EQ(table->allowed.at("plugin:tools|ping").size(), 2u);
  // The local grant comes first and has no remote pattern; the one after it carries the pattern
  // that the page's URL has to match.
  EXPECT_FALSE(table->allowed.at("plugin:tools|ping")[0].remote);
  EXPECT_EQ(table->allowed.at("plugin:tools|ping")[1].remote->text(), "https://trusted.example/*");
  // The manifests define `deny-pong`, but this capability does not name it, so it has no effect.
  EXPECT_TRUE(table->denied.empty());
  EXPECT_EQ(table->global_scopes.at("tools").allow, (std::vector<Value>{Value{{"url", "https://*"}}}));

  // Three ways for a reference to lead nowhere, all with the same message: a known facility
  // without that permission, an unknown facility, and `other`, which has no default set.
  for (const auto& [reference, message] : std::vector<std::pair<std::string, std::string>>{
           {"tools:allow-nothing", "unknown permission `tools:allow-nothing`"},
           {"nobody:default", "unknown permission `nobody:default`"},
           {"other:default", "unknown permission `other:default`"},
       }) {
    auto failed = resolve_capabilities({capability({reference})}, small_manifests());
    ASSERT_FALSE(failed) << reference;
    EXPECT_EQ(failed.error(), message);
  }
  // This capability names no permissions at all, yet its patterns are still parsed. A broken label
  // or URL pattern therefore fails while the table is built, not when a command is first called.
  auto bad_label = capability({});
  bad_label.windows = {"[main"};
  EXPECT_EQ(resolve_capabilities({bad_label}, small_manifests()).error(),
            "invalid glob pattern `[main`: unclosed character class");
  auto bad_url = capability({});
  bad_url.remote_urls = {"trusted.example"};
  EXPECT_EQ(resolve_capabilities({bad_url}, small_manifests()).error(),
            "invalid URL pattern `trusted.example`: missing `scheme://`");
}

TEST(AccessCheckerTest, AdmitsByKeyWindowAndOrigin) {
  // The default set allows pong and `deny-pong` denies it, so the same command stands on both
  // sides of the table.
  auto table = resolve_capabilities({capability({"tools:default", "other:deny-pong"})}, small_manifests());
  ASSERT_TRUE(table) << table.error();
  // The table is moved into the checker, so `table` must not be used after this line.
  const AccessChecker checker(small_manifests(), std::move(*table));
  const Origin local = Origin::local();
  const Origin trusted = Origin::remote("https://trusted.example/page");
  const Origin stranger = Origin::remote("https://stranger.example/");
  struct Case {
    const char* command;
    const char* window;
    Origin origin;
    bool admitted;
  };
  // A facility command needs its key, the window and the origin to fit at once; the first rows
  // change one of them at a time. `plugin:tools` names no command after a `|` and is refused even
  // from a local page, so it does not pass as an application command.
  const Case cases[] = {
      {"plugin:tools|ping", "main", local, true},
      {"plugin:tools|ping", "main", trusted, true},
      {"plugin:tools|ping", "main", stranger, false},
      {"plugin:tools|ping", "other-window", local, false},
      {"plugin:tools|ping", "", local, false},
      // Denied grants win over allowed ones.
      {"plugin:other|pong", "main", local, false},
      {"plugin:tools|unknown", "main", local, false},
      {"plugin:tools", "main", local, false},
      // Application commands pass from local pages, from any window, and need a grant
      // from remote ones (this table has none).
      {"get_settings", "main", local, true},
      {"get_settings", "other-window", local, true},
      {"get_settings", "main", trusted, false},
  };
  for (const auto& c : cases) {
    auto admitted = checker.admit(c.command, c.window, c.origin);
    EXPECT_EQ(admitted.has_value(), c.admitted) << c.command << " from " << c.window << " " << c.origin.url;
    if (!admitted) {
      // The refusal reads the same whatever the cause was, and names only the command.
      EXPECT_EQ(admitted.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
  // The kept grants are the ones that matched.
  auto grants = checker.resolve("plugin:tools|ping", "main", "main", trusted);
  ASSERT_TRUE(grants);
  // ping has two grants, but the local one does not fit a remote page, so one is left and it
  // carries a pattern.
  ASSERT_EQ(grants->size(), 1u);
  EXPECT_TRUE((*grants)[0].remote);
  // A checker without grants refuses every facility command.
  EXPECT_EQ(AccessChecker().admit("plugin:tools|ping", "main", local).error(),
            "Command plugin:tools|ping not allowed by ACL");
  // An application command from a local page passes without any table.
  EXPECT_TRUE(AccessChecker().admit("get_settings", "main", local));
}

TEST(OpenerScopeTest, AllowsWhatAnAllowEntryMatchesAndNoDenyEntry) {
  ScopeSet scope{{Value{{"url", "mailto:*"}}, Value{{"url", "https://*"}}, Value{"not an entry"}},
                 {Value{{"url", "https://blocked.example/*"}}}};
  EXPECT_TRUE(opener_allows(&scope, "mailto:me@example.com"));
  // Percent escapes, `&`, `$` and parentheses are ordinary URL characters and have to pass.
  EXPECT_TRUE(opener_allows(&scope, "https://example.com/a%20b?q=1&r=$(x)"));
  EXPECT_FALSE(opener_allows(&scope, "https://blocked.example/x"));
  // No allow entry covers this scheme, and a URL that nothing matches is refused without needing a
  // deny entry.
  EXPECT_FALSE(opener_allows(&scope, "file:///etc/passwd"));
  // A missing scope allows nothing.
  EXPECT_FALSE(opener_allows(nullptr, "https://example.com"));
}

TEST(OpenerScopeTest, RefusesSpacesAndControlCharactersWhateverTheScope) {
  // The allow entry's `*` would match each of these.
  ScopeSet scope{{Value{{"url", "https://*"}}, Value{{"url", "mailto:*"}}}, {}};
  // The NUL case gives its length, 9 characters and the NUL, because a view made from the bare
  // literal would stop before it. In UTF-8 the characters U+0080 to U+009F are the byte C2
  // followed by 80 to 9F, so they show only when two bytes are looked at together.
  for (std::string_view url : {
           std::string_view("https://example.com\nfile:///etc/passwd"),
           std::string_view("https://example.com/\r"),
           std::string_view("https://example.com/\t"),
           std::string_view("https://example.com/a b"),
           std::string_view(" https://example.com"),
           std::string_view("https://x\0", 10),
           std::string_view("https://example.com/\x1f"),
           std::string_view("https://example.com/\x7f"),
           std::string_view("https://example.com/\xc2\x80"),  // U+0080
           std::string_view("https://example.com/\xc2\x85"),  // NEXT LINE
           std::string_view("https://example.com/\xc2\x9f"),  // U+009F
           std::string_view("mailto:me@example.com\n"),
       }) {
    EXPECT_FALSE(opener_allows(&scope, url)) << url;
  }
  // Letters beyond ASCII are no control characters, also those whose UTF-8 holds bytes
  // of the C1 range after another lead byte.
  for (std::string_view url :
       {"https://example.com/\xc2\xa9", "https://example.com/\xc3\x85", "https://example.com/\xe2\x80\x94"}) {
    // C2 A9 starts with the same lead byte, but its second byte lies above 9F. In C3 85 and E2 80
    // 94 the bytes 85, 80 and 94 do not follow a C2, so a check of single bytes would refuse these
    // URLs wrongly.
    EXPECT_TRUE(opener_allows(&scope, url)) << url;
  }
}

}  // namespace
}  // namespace postwren::platform::shell
