// The workspace road of `postwren --headless`: choosing a workspace, working on its
// articles, saved versions, the publish history and exports, and refusing every path
// that tries to leave the workspace, all through the JSON-lines channel.
#include "app/workspace_channel.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/digest.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test_support::WorkspaceChannel;
using workspace::testing::read_file;
using workspace::testing::set_mtime;
using workspace::testing::write_file;

// A typed folder names the same folder whatever folder the program was started in: a
// relative path is refused, "~/" is the home folder, and the reply shows the folder
// that is stored. A refusal names the path as it was typed.
TEST_F(WorkspaceChannel, TypedFoldersAreAbsoluteOrInTheHomeFolder) {
  // The last two refusals need this file: one names it as the workspace, the other names a path
  // that runs through it.
  write_file(ws_ / "plain.txt", "");
  const std::pair<std::string, std::string> refused[] = {
      {"my ws", "an absolute path is needed: my ws"},
      {".", "an absolute path is needed: ."},
      {"", "an absolute path is needed: "},
      {"~other/ws", "an absolute path is needed: ~other/ws"},
      {(home.path() / "gone").string(), "not a directory: " + (home.path() / "gone").string()},
      {"~/gone", "not a directory: ~/gone"},
      {(ws_ / "plain.txt" / "x").string(), "not a directory: " + (ws_ / "plain.txt" / "x").string()},
      {(ws_ / "plain.txt").string(), "not a directory: " + (ws_ / "plain.txt").string()},
  };
  // Each detail repeats the typed text, so "~/gone" is reported with its tilde and not as the
  // expanded home path.
  for (const auto& [typed, detail] : refused) {
    EXPECT_EQ(err("set_workspace", {{"path", typed}}), "Path resolution failed: " + detail) << typed;
  }
  // None of the refused folders was stored, not even for the running program.
  EXPECT_EQ(ok("get_workspace"), Json(nullptr));
  EXPECT_EQ(ok("set_workspace", {{"path", "~/my ws"}}), Json({{"path", ws_.string()}}));
  // The file is read while the program still runs, so the choice has to be on disk by the time the
  // reply arrives.
  EXPECT_EQ(Json::parse(read_file(data_dir() / "settings.json"))["workspace_dir"], ws_.string());
  EXPECT_EQ(ok("set_workspace", {{"path", "~"}}), Json({{"path", home.path().string()}}));
}

// The steps build on each other: files made early are later renamed, listed and deleted, and the
// audit check near the end counts on exactly these calls. A command added in between can change
// the expected lists.
TEST_F(WorkspaceChannel, ChoosingAWorkspaceAndWorkingOnItsArticles) {
  EXPECT_EQ(ok("get_workspace"), Json(nullptr));
  EXPECT_EQ(err("list_articles"), "Workspace not selected");
  // The folder picker: nothing queued is a cancel; the answer may be a file URL.
  EXPECT_EQ(err("select_workspace"), "Dialog cancelled");
  // Queueing accepts any URL; the check comes when `select_workspace` takes the answer. The
  // refused answer is used up, so the next one queued is the next one taken.
  EXPECT_EQ(ok("plugin:dialog|queue_folder_answer", {{"url", "https://example.com/ws"}}), Json(nullptr));
  EXPECT_EQ(err("select_workspace"), "invalid path: not a file URL: https://example.com/ws");
  write_file(ws_ / "plain.txt", "");
  EXPECT_EQ(err("set_workspace", {{"path", (ws_ / "plain.txt").string()}}),
            "Path resolution failed: not a directory: " + (ws_ / "plain.txt").string());
  // Neither the refused URL nor the refused file left a workspace behind.
  EXPECT_EQ(ok("get_workspace"), Json(nullptr));
  // The folder is named "my ws", so its URL needs "%20" for the blank. The reply must show the
  // decoded path, not the URL text.
  std::string url = "file://" + ws_.string();
  url.replace(url.find(' '), 1, "%20");
  ok("plugin:dialog|queue_folder_answer", {{"url", url}});
  EXPECT_EQ(ok("select_workspace"), Json({{"path", ws_.string()}}));
  EXPECT_EQ(ok("get_workspace"), Json({{"path", ws_.string()}}));
  EXPECT_EQ(Json::parse(read_file(data_dir() / "settings.json"))["workspace_dir"], ws_.string());

  // Create, write, read.
  EXPECT_EQ(ok("create_article", {{"relativePath", "drafts/first.md"},
                                  {"content", "# First\nbody"},
                                  {"frontMatter", {{"tags", {"a", "b"}}, {"sourceUrl", "https://s.test/1"}}}}),
            Json(nullptr));
  // No front matter is passed here, so the tags and source URL given at creation must survive the
  // write. No title was ever given either, so it follows the heading and becomes "First, edited".
  EXPECT_EQ(ok("write_article", {{"relativePath", "drafts/first.md"}, {"content", "# First, edited\nmore"}}),
            Json(nullptr));
  Json first = ok("read_article", {{"relativePath", "drafts/first.md"}});
  EXPECT_EQ(first["content"], "# First, edited\nmore");
  // The id is derived from the relative path alone, so it survives edits but changes when the
  // article is renamed.
  EXPECT_EQ(first["meta"]["id"], base::digest::md5_hex("drafts/first.md"));
  EXPECT_EQ(first["meta"]["title"], "First, edited");
  EXPECT_EQ(first["meta"]["tags"], Json({"a", "b"}));
  EXPECT_EQ(first["meta"]["sourceUrl"], "https://s.test/1");
  EXPECT_EQ(err("read_article", {{"relativePath", "drafts/none.md"}}), "Article not found: drafts/none.md");
  // A null is refused while the arguments are read, with an error that names the argument and the
  // command, and not as a missing article.
  EXPECT_EQ(err("read_article", {{"relativePath", nullptr}}),
            "invalid args `relativePath` for command `read_article`: invalid type: null, expected a string");

  // An article written by another tool keeps its other keys, their values and styles.
  write_file(ws_ / "theirs.md", "---\ntitle: Theirs\nid: \"123\"\nlayout: post\n---\nold body\n");
  // The given fields are merged into the block on disk: "summary" is added, while a null "title"
  // leaves the old title as it was.
  EXPECT_EQ(ok("write_article", {{"relativePath", "theirs.md"},
                                 {"content", "new body\n"},
                                 {"frontMatter", {{"summary", "S"}, {"title", nullptr}}}}),
            Json(nullptr));
  const std::string theirs = read_file(ws_ / "theirs.md");
  EXPECT_NE(theirs.find("title: Theirs\n"), std::string::npos) << theirs;
  EXPECT_NE(theirs.find("summary: S\n"), std::string::npos) << theirs;
  // The quotes matter: without them YAML would read 123 as a number instead of a string.
  EXPECT_NE(theirs.find("id: \"123\"\n"), std::string::npos) << theirs;
  EXPECT_NE(theirs.find("layout: post\n"), std::string::npos) << theirs;
  // One blank line separates the closing fence from the body. Reading takes it away again, as the
  // imported article further down shows.
  EXPECT_TRUE(theirs.ends_with("---\n\nnew body\n")) << theirs;

  // Listed newest first, and as a tree.
  set_mtime(ws_ / "drafts" / "first.md", 1700000000);
  // Fixed times 100 seconds apart make the order certain, however quickly the files were written.
  // 1700000000 is 22:13:20 UTC, so this file must be listed with 22:15:00.
  set_mtime(ws_ / "theirs.md", 1700000100);
  Json listed = ok("list_articles");
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  EXPECT_EQ(listed[0]["relativePath"], "theirs.md");
  EXPECT_EQ(listed[0]["updatedAt"], "2023-11-14T22:15:00+00:00");
  EXPECT_EQ(listed[1]["relativePath"], "drafts/first.md");
  // Blanks and slashes at both ends are dropped, leaving "notes/2024", and the missing parent
  // "notes" is made along with it.
  EXPECT_EQ(ok("create_workspace_directory", {{"relativePath", " /notes/2024/ "}}), Json(nullptr));
  EXPECT_EQ(err("create_workspace_directory", {{"relativePath", "notes"}}),
            "Path resolution failed: target already exists: notes");
  // Entries come sorted by name. An empty folder has an empty "children" array, while a file has
  // no such key at all, so the two can be told apart.
  EXPECT_EQ(ok("list_workspace_tree"), Json::parse(R"([
              {"name":"drafts","relativePath":"drafts","isDirectory":true,"children":[
                {"name":"first.md","relativePath":"drafts/first.md","isDirectory":false}]},
              {"name":"notes","relativePath":"notes","isDirectory":true,"children":[
                {"name":"2024","relativePath":"notes/2024","isDirectory":true,"children":[]}]},
              {"name":"theirs.md","relativePath":"theirs.md","isDirectory":false}])"));

  // Rename: ".md" added, the old place gone, the same place changes nothing.
  Json renamed =
      ok("rename_article", {{"fromRelativePath", "drafts/first.md"}, {"toRelativePath", "notes/2024/first"}});
  EXPECT_EQ(renamed["relativePath"], "notes/2024/first.md");
  // The id moves with the path, so an id kept from before the rename no longer names this article.
  EXPECT_EQ(renamed["id"], base::digest::md5_hex("notes/2024/first.md"));
  EXPECT_FALSE(fs::exists(ws_ / "drafts" / "first.md"));
  // With ".md" added, "theirs" is the article's own path. That must be noticed before the check
  // for an existing target, which would otherwise refuse it.
  EXPECT_EQ(ok("rename_article", {{"fromRelativePath", "theirs.md"}, {"toRelativePath", "theirs"}})["relativePath"],
            "theirs.md");
  // A rename never replaces another article; the target has to be free.
  EXPECT_EQ(err("rename_article", {{"fromRelativePath", "theirs.md"}, {"toRelativePath", "notes/2024/first.md"}}),
            "Path resolution failed: target already exists: notes/2024/first.md");

  // Import: a free name, its own front matter kept, the source untouched.
  write_file(outside_ / "post.md", "---\ntitle: Imported\ntags: [x]\n---\n\n# Heading\ntext");
  Json imported = ok("import_file_to_workspace", {{"filePath", (outside_ / "post.md").string()}});
  EXPECT_EQ(imported["meta"]["relativePath"], "post.md");
  EXPECT_EQ(imported["meta"]["title"], "Imported");
  EXPECT_EQ(imported["meta"]["tags"], Json({"x"}));
  EXPECT_EQ(imported["content"], "# Heading\ntext");
  // The name is taken by the first import, so a number goes before the extension instead of the
  // earlier copy being overwritten.
  EXPECT_EQ(ok("import_file_to_workspace", {{"filePath", (outside_ / "post.md").string()}})["meta"]["relativePath"],
            "post-1.md");
  EXPECT_EQ(err("import_file_to_workspace", {{"filePath", outside_.string()}}),
            "Path resolution failed: not a file: " + outside_.string());
  EXPECT_EQ(read_file(outside_ / "post.md"), "---\ntitle: Imported\ntags: [x]\n---\n\n# Heading\ntext");

  // Delete: the file and its row go; a file already gone is no error.
  EXPECT_EQ(ok("delete_article", {{"relativePath", "post-1.md"}}), Json(nullptr));
  EXPECT_FALSE(fs::exists(ws_ / "post-1.md"));
  // The file is removed behind the program's back, so only its row is left for the next delete to
  // clear.
  fs::remove(ws_ / "post.md");
  EXPECT_EQ(ok("delete_article", {{"relativePath", "post.md"}}), Json(nullptr));
  std::vector<std::string> paths;
  for (const auto& meta : ok("list_articles")) paths.push_back(meta["relativePath"]);
  // The listing is ordered by time; sorting by path makes this check independent of it.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"notes/2024/first.md", "theirs.md"}));

  // Only some successful actions are recorded: creating, writing and importing leave no event, nor
  // do refused calls or the rename of "theirs.md" to itself. Deleting the file that was already
  // gone does count.
  EXPECT_EQ(audit_actions(),
            (std::vector<std::string>{"article.delete \"post.md\"", "article.delete \"post-1.md\"",
                                      "article.rename \"notes/2024/first.md\"", "workspace.mkdir \"notes/2024\"",
                                      "select \"" + ws_.string() + "\""}));
  // Skipping the two newest events, both deletes, leaves the rename first. Its details are a
  // string holding JSON text, so they are compared as text, and "to" shows the final path with
  // ".md" added.
  Json events = ok("list_audit_events", {{"query", {{"limit", 1}, {"offset", 2}}}});
  EXPECT_EQ(events[0]["details"], R"({"from":"drafts/first.md","to":"notes/2024/first.md"})");
}

// The file dialog answers the page with a local path, which it then hands to the
// command that reads or writes the file; a cancel is no path at all.
TEST_F(WorkspaceChannel, TheFileDialogNamesWhatToImportAndWhereToExport) {
  // A cancel here is a null reply, unlike `select_workspace`, which reports it as an error.
  EXPECT_EQ(ok("pick_file", {{"purpose", "open"}}), Json(nullptr));
  write_file(outside_ / "my post.md", "# Mine\n");
  // The three answers are taken in the order they were queued, one for each valid `pick_file` call
  // below: a good file URL, a web address and a cancel.
  ok("plugin:dialog|queue_file_answer", {{"url", "file://" + outside_.string() + "/my%20post.md"}});
  ok("plugin:dialog|queue_file_answer", {{"url", "https://example.com/post.md"}});
  ok("plugin:dialog|queue_file_answer", {{"path", nullptr}});
  const Json chosen = ok("pick_file", {{"purpose", "open"}});
  EXPECT_EQ(chosen, Json((outside_ / "my post.md").string()));
  EXPECT_EQ(err("pick_file", {{"purpose", "save"}, {"suggestedName", "post.html"}}),
            "invalid path: not a file URL: https://example.com/post.md");
  // The failed call before this one used up the web address, so the explicit null path is next and
  // counts as a cancel.
  EXPECT_EQ(ok("pick_file", {{"purpose", "save"}, {"suggestedName", "post.html"}}), Json(nullptr));
  // Only the start is compared, so the rest of the wording may change without breaking this test.
  EXPECT_TRUE(err("pick_file", {{"purpose", "print"}}).starts_with("invalid args `purpose` for command `pick_file`"));

  // Picking a file worked without a workspace; importing it needs one.
  ok("set_workspace", {{"path", ws_.string()}});
  EXPECT_EQ(ok("import_file_to_workspace", {{"filePath", chosen}})["meta"]["relativePath"], "my post.md");
  ok("plugin:dialog|queue_file_answer", {{"path", (outside_ / "out.html").string()}});
  const Json target = ok("pick_file", {{"purpose", "save"}, {"suggestedName", "out.html"}});
  // The picked path lies outside the workspace, which an export allows, unlike the article
  // commands.
  EXPECT_EQ(ok("export_text_to_file", {{"filePath", target}, {"content", "<p>out</p>"}}), Json(nullptr));
  EXPECT_EQ(read_file(outside_ / "out.html"), "<p>out</p>");
}

// Before something replaces unsaved text, the editor keeps it with its fields as a
// version that says so; opened again, it gives back the same body and fields.
TEST_F(WorkspaceChannel, AKeptTextComesBackAsTheArticleItWas) {
  const std::string note = "your text before taking the file from disk";
  // The bodies cover text of several bytes a character, an empty text, a text that itself looks
  // like front matter, and one with mixed line ends and no heading. No workspace is chosen and
  // "notes/a.md" is never made, so versions depend on neither.
  for (const std::string body :
       {"# Mine\n\nTyped, not saved: é 中文 😀\n", "", "---\nnot: front matter\n---\n", "no heading\r\n\n"}) {
    Json kept = ok("save_article_version",
                   {{"relativePath", "notes/a.md"},
                    {"content", body},
                    {"frontMatter", {{"title", "My title"}, {"tags", {"x", "y"}}, {"summary", "my summary words"}}},
                    {"note", note}});
    // The note is stored as "created_by"; a version saved without a note has no such key.
    EXPECT_EQ(kept["created_by"], note);
    // The versions of earlier rounds stay in the history, so index 0 also proves that the newest
    // comes first.
    EXPECT_EQ(ok("list_article_history", {{"relativePath", "notes/a.md"}})[0], kept);
    Json article = ok("open_article_version", {{"id", kept["id"]}});
    // The body must match byte for byte. The third one opens with its own "---" block, which must
    // not be taken for the fields saved beside it.
    EXPECT_EQ(article["content"], body);
    EXPECT_EQ(article["meta"]["title"], "My title");
    EXPECT_EQ(article["meta"]["tags"], Json::array({"x", "y"}));
    EXPECT_EQ(article["meta"]["summary"], "my summary words");
    EXPECT_EQ(article["meta"]["relativePath"], "notes/a.md");
  }
  EXPECT_EQ(err("open_article_version", {{"id", "no-such-id"}}), "history record not found");
}

TEST_F(WorkspaceChannel, SavedVersionsPublishHistoryAndExports) {
  // Saved versions: no duplicate of the newest, newest first, restore and delete.
  Json v1 = ok("save_article_history", {{"relativePath", "a.md"}, {"content", "one"}});
  EXPECT_EQ(v1["relative_path"], "a.md");
  EXPECT_FALSE(v1.contains("created_by"));
  // Saving the same text as the newest version gives back the existing record, id included,
  // instead of adding a second one. That is why the list below holds two entries after three
  // saves.
  EXPECT_EQ(ok("save_article_history", {{"relativePath", "a.md"}, {"content", "one"}}), v1);
  Json v2 = ok("save_article_history", {{"relativePath", "a.md"}, {"content", "two"}});
  Json listed = ok("list_article_history", {{"relativePath", "a.md"}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], v2);
  EXPECT_EQ(listed[1], v1);
  // Restoring only hands the record back. It adds no version, as the list after the deletes shows,
  // and it works before a workspace is chosen.
  EXPECT_EQ(ok("restore_article_history", {{"id", v1["id"]}}), v1);
  EXPECT_EQ(err("restore_article_history", {{"id", "no-such-id"}}), "history record not found");
  EXPECT_EQ(ok("delete_article_history", {{"id", v1["id"]}}), Json(nullptr));
  // Deleting an id that is already gone succeeds, so a repeated request does no harm.
  EXPECT_EQ(ok("delete_article_history", {{"id", v1["id"]}}), Json(nullptr));
  EXPECT_EQ(ok("list_article_history", {{"relativePath", "a.md"}}), Json::array({v2}));
  EXPECT_EQ(ok("list_article_history", {{"relativePath", "b.md"}}), Json::array());

  // Versions follow a renamed article and go with a deleted one.
  choose_workspace();
  // The version still kept for "a.md" was saved without a file of that name. The rename needs a
  // real one, so it is made only now.
  write_file(ws_ / "a.md", "# A");
  ok("rename_article", {{"fromRelativePath", "a.md"}, {"toRelativePath", "b"}});
  // The target "b" became "b.md", and the one version left is now found under that path.
  EXPECT_EQ(ok("list_article_history", {{"relativePath", "b.md"}}).size(), 1u);
  ok("delete_article", {{"relativePath", "b.md"}});
  EXPECT_EQ(ok("list_article_history", {{"relativePath", "b.md"}}), Json::array());

  // The publish history: newest first, damaged lines skipped, cleared.
  EXPECT_EQ(ok("list_history"), Json::array());
  // This run leaves out optional fields and has a +08:00 offset; the second one has a fraction of
  // a second and explicit nulls. Both must load.
  const std::string run1 =
      R"({"id":"r1","startedAt":"2024-05-01T10:00:00+08:00","articleTitle":"T1","platforms":["p"],)"
      R"("results":[{"platform":"p","success":true}],"overallStatus":"success"})";
  const std::string run2 =
      R"({"id":"r2","startedAt":"2024-05-02T10:00:00.5Z","finishedAt":null,"articleTitle":"T2","articleFileName":null,)"
      R"("platforms":[],"results":[],"overallStatus":"success"})";
  // The file is in the order the runs happened, oldest first, and the listing turns it round. A
  // Windows line end, a broken line and an empty line stand between the two runs, and none of them
  // may cost a good run.
  write_file(data_dir() / "history.jsonl", run1 + "\r\n{damaged\n\n" + run2 + "\n");
  Json runs = ok("list_history");
  ASSERT_EQ(runs.size(), 2u) << runs.dump();
  EXPECT_EQ(runs[0]["id"], "r2");
  // Times are given back in UTC: the fraction .5 is written out as .500, and 10:00 at +08:00
  // becomes 02:00.
  EXPECT_EQ(runs[0]["startedAt"], "2024-05-02T10:00:00.500Z");
  EXPECT_EQ(runs[1]["startedAt"], "2024-05-01T02:00:00Z");
  // Result fields missing from the stored line come back as explicit nulls.
  EXPECT_EQ(runs[1]["results"][0],
            Json::parse(R"({"platform":"p","success":true,"postId":null,"postUrl":null,"error":null,"message":null})"));
  EXPECT_EQ(ok("clear_history"), Json(nullptr));
  EXPECT_FALSE(fs::exists(data_dir() / "history.jsonl"));
  // With the file already gone, clearing again is still a success.
  EXPECT_EQ(ok("clear_history"), Json(nullptr));
  EXPECT_EQ(ok("list_history"), Json::array());

  // Exports: folders made, files replaced, the event recorded before the write.
  const fs::path text_file = outside_ / "new" / "deep" / "out.html";
  EXPECT_EQ(ok("export_text_to_file", {{"filePath", text_file.string()}, {"content", "<p>hi</p>"}}), Json(nullptr));
  EXPECT_EQ(read_file(text_file), "<p>hi</p>");
  // An empty text is a valid export and must replace the old content, not be skipped.
  EXPECT_EQ(ok("export_text_to_file", {{"filePath", text_file.string()}, {"content", ""}}), Json(nullptr));
  EXPECT_EQ(read_file(text_file), "");
  const fs::path bytes_file = outside_ / "cover.bin";
  EXPECT_EQ(ok("export_base64_to_file", {{"filePath", bytes_file.string()}, {"base64", "AP8="}}), Json(nullptr));
  // "AP8=" decodes to the two bytes 00 and FF. The length is given because the string would
  // otherwise end at the zero byte.
  EXPECT_EQ(read_file(bytes_file), std::string("\x00\xFF", 2));
  // Three characters without the closing "=" are refused as a whole, and no partly written file is
  // left.
  EXPECT_EQ(err("export_base64_to_file", {{"filePath", (outside_ / "bad.bin").string()}, {"base64", "AP8"}}),
            "Invalid padding");
  EXPECT_FALSE(fs::exists(outside_ / "bad.bin"));
  write_file(outside_ / "a-file", "");
  // The parent of the target is a regular file, so its folder cannot be made.
  EXPECT_EQ(err("export_text_to_file", {{"filePath", (outside_ / "a-file" / "x.txt").string()}, {"content", "x"}}),
            "Not a directory");
  const auto actions = audit_actions();
  // The four are two writes of out.html, cover.bin and the refused bad.bin. The export below
  // "a-file" is not among them, so a folder that cannot be made fails before the event is
  // recorded, while bad base64 fails after it.
  EXPECT_EQ(
      std::count_if(actions.begin(), actions.end(), [](const std::string& a) { return a.starts_with("export "); }), 4);
  EXPECT_EQ(actions[0], "export \"" + (outside_ / "bad.bin").string() + "\"");
}

// Two kinds of refusal are kept apart: a path whose text is not acceptable is "invalid", while one
// that looks harmless but leads out through a link "escapes". The cases are collected first and
// then run against one program, and the state of both folders is checked at the end.
TEST_F(WorkspaceChannel, EveryEscapeAttemptIsRefused) {
  choose_workspace();
  write_file(outside_ / "secret.md", "# Secret");
  // There are two ways out: a link to the whole outside folder, and a link to a single file in it.
  fs::create_directory_symlink(outside_, ws_ / "out");
  fs::create_symlink(outside_ / "secret.md", ws_ / "secret.md");
  write_file(ws_ / "mine.md", "# Mine");
  const std::string invalid = "Path resolution failed: invalid relative path";
  const std::string escapes = "Path resolution failed: path escapes workspace";
  // The length is passed because the literal would otherwise be cut at its zero byte, leaving the
  // harmless name "a".
  const std::string nul("a\0b.md", 6);
  struct Case {
    std::string cmd;
    Json args;
    std::string error;
  };
  std::vector<Case> cases;
  // "a/../../x.md" enters one folder and climbs two, so it ends above the workspace. The backslash
  // form is refused too, although a backslash is an ordinary character in a Linux file name.
  for (std::string bad : {std::string(".."), std::string("../x.md"), std::string("a/../../x.md"),
                          std::string("..\\x.md"), std::string("/etc/passwd"), nul, std::string("  ")}) {
    cases.push_back({"read_article", {{"relativePath", bad}}, invalid});
    cases.push_back({"write_article", {{"relativePath", bad}, {"content", "x"}}, invalid});
    cases.push_back({"create_article", {{"relativePath", bad}, {"content", "x"}}, invalid});
    cases.push_back({"delete_article", {{"relativePath", bad}}, invalid});
    // The target "x" is acceptable, so the error can only come from the source path.
    cases.push_back({"rename_article", {{"fromRelativePath", bad}, {"toRelativePath", "x"}}, invalid});
  }
  // Rename targets and new folders lose their leading "/" and blanks first, so only
  // what still climbs out is refused.
  for (std::string bad : {std::string("../x"), std::string("a/../../x"), std::string("..\\x"), nul}) {
    // Here the source exists and is acceptable, so the refusal must come from the target.
    cases.push_back({"rename_article", {{"fromRelativePath", "mine.md"}, {"toRelativePath", bad}}, invalid});
    cases.push_back({"create_workspace_directory", {{"relativePath", bad}}, invalid});
  }
  // These names contain nothing suspicious; only following the link shows that they lead outside.
  // The first is itself a link, the second passes through one.
  for (std::string out : {"secret.md", "out/secret.md"}) {
    cases.push_back({"read_article", {{"relativePath", out}}, escapes});
    cases.push_back({"write_article", {{"relativePath", out}, {"content", "stolen"}}, escapes});
    cases.push_back({"create_article", {{"relativePath", out}, {"content", "stolen"}}, escapes});
    cases.push_back({"delete_article", {{"relativePath", out}}, escapes});
    cases.push_back({"rename_article", {{"fromRelativePath", out}, {"toRelativePath", "taken"}}, escapes});
  }
  // The last parts of these targets do not exist yet, so there is no file to resolve. The link
  // "out" in the part that does exist must be enough for a refusal, before any folder is made.
  cases.push_back({"create_article", {{"relativePath", "out/new/planted.md"}, {"content", "x"}}, escapes});
  cases.push_back({"write_article", {{"relativePath", "out/planted.md"}, {"content", "x"}}, escapes});
  cases.push_back({"rename_article", {{"fromRelativePath", "mine.md"}, {"toRelativePath", "out/moved"}}, escapes});
  cases.push_back({"create_workspace_directory", {{"relativePath", "out/new"}}, escapes});
  for (const auto& c : cases) EXPECT_EQ(err(c.cmd, c.args), c.error) << c.cmd << " " << c.args.dump();

  // Outside, nothing was read into the program, written, moved or made.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(outside_)) names.push_back(e.path().filename().string());
  // A single name proves that no "new", "planted.md" or "moved.md" was made, and that "secret.md"
  // was neither deleted nor renamed.
  EXPECT_EQ(names, std::vector<std::string>{"secret.md"});
  EXPECT_EQ(read_file(outside_ / "secret.md"), "# Secret");
  // The failed renames left their source in place with its content.
  EXPECT_EQ(read_file(ws_ / "mine.md"), "# Mine");
  // The links out are neither listed in the tree nor indexed.
  Json tree = ok("list_workspace_tree");
  ASSERT_EQ(tree.size(), 1u) << tree.dump();
  EXPECT_EQ(tree[0]["name"], "mine.md");
  Json listed = ok("list_articles");
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["relativePath"], "mine.md");
  // A refusal is also written to the error output. That is a separate stream from the replies, so
  // the test waits for the text.
  EXPECT_TRUE(process_->wait_for_stderr("path escapes workspace")) << process_->stderr_text();
}

TEST_F(WorkspaceChannel, DamagedFilesAndAVanishingWorkspace) {
  choose_workspace();
  write_file(ws_ / "bad-yaml.md", "---\ntitle: [unclosed\n---\nbody");
  write_file(ws_ / "unclosed.md", "---\ntitle: T\nbody without end");
  // The byte E9 is "é" in Latin-1, but in UTF-8 it starts a longer sequence that never comes, so
  // the file is not valid text.
  write_file(ws_ / "latin1.md", "caf\xE9");
  fs::create_directory_symlink(ws_, ws_ / "loop");
  // A block that does not read as front matter is part of the body.
  EXPECT_EQ(ok("read_article", {{"relativePath", "bad-yaml.md"}})["content"], "---\ntitle: [unclosed\n---\nbody");
  // The block has no closing fence, so its "title: T" does not count. The text has no heading
  // either, which leaves the file name as the title.
  EXPECT_EQ(ok("read_article", {{"relativePath", "unclosed.md"}})["meta"]["title"], "unclosed.md");
  EXPECT_EQ(err("read_article", {{"relativePath", "latin1.md"}}), "IO error: stream did not contain valid UTF-8");
  // Replacing the content fails as well: the old file cannot be read as text, and its bytes must
  // stay as they were rather than be lost.
  EXPECT_EQ(err("write_article", {{"relativePath", "latin1.md"}, {"content", "x"}}),
            "IO error: stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(ws_ / "latin1.md"), "caf\xE9");
  // A link back into the workspace is listed without being walked in circles.
  Json tree = ok("list_workspace_tree");
  // Sorted by name, the entries are bad-yaml.md, latin1.md, loop and unclosed.md, which puts the
  // link at index 2.
  ASSERT_EQ(tree.size(), 4u) << tree.dump();
  EXPECT_EQ(tree[2]["name"], "loop");
  EXPECT_EQ(tree[2]["children"], Json::array());
  std::vector<std::string> listed;
  for (const auto& meta : ok("list_articles")) listed.push_back(meta["relativePath"]);
  std::sort(listed.begin(), listed.end());
  // The unreadable file is left out without failing the whole listing, though the tree still shows
  // it. Nothing is listed a second time through "loop".
  EXPECT_EQ(listed, (std::vector<std::string>{"bad-yaml.md", "unclosed.md"}));

  // The workspace folder disappears: nothing is recreated, every command says why.
  fs::remove_all(ws_);
  // A missing folder gives an empty article list, not an error, whereas the tree below reports the
  // failure.
  EXPECT_EQ(ok("list_articles"), Json::array());
  EXPECT_EQ(err("read_article", {{"relativePath", "bad-yaml.md"}}), "Article not found: bad-yaml.md");
  EXPECT_EQ(err("create_article", {{"relativePath", "new.md"}, {"content", "x"}}),
            "Path resolution failed: canonicalize workspace: No such file or directory");
  EXPECT_EQ(err("list_workspace_tree"), "Path resolution failed: read dir: No such file or directory");
  EXPECT_EQ(err("create_workspace_directory", {{"relativePath", "d"}}),
            "Path resolution failed: canonicalize workspace: No such file or directory");
  // The refused create calls must not have brought the folder back as a parent of their target.
  EXPECT_FALSE(fs::exists(ws_));
  // The stored choice outlives the folder; it is not reset when the folder cannot be found.
  EXPECT_EQ(ok("get_workspace"), Json({{"path", ws_.string()}}));
}

}  // namespace
}  // namespace postwren
