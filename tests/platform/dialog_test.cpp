// The file-dialog facility's headless answers and the local paths they name.
#include <gtest/gtest.h>

#include "platform/shell/builder.hpp"
#include "platform/shell/facilities.hpp"
#include "platform/shell/file_path.hpp"
#include "platform/shell/headless/headless_backend.hpp"
#include "test_support/headless_app.hpp"

namespace postwren::platform::shell {
namespace {

// Folds both outcomes into one string, so a table row can tell success from failure and check the
// path or the message in a single comparison.
std::string converted(const FilePath& answer) {
  auto path = to_local_path(answer);
  return path ? "path " + path->string() : "error " + path.error();
}

TEST(FilePathConversion, PathsAndFileUrlsOfThisMachine) {
  using Kind = FilePath::Kind;
  struct Case {
    FilePath answer;
    std::string expected;
  };
  const Case cases[] = {
      {{Kind::Path, "/home/me/notes"}, "path /home/me/notes"},
      // A dialog names what the user chose: no relative paths, no dot segments.
      {{Kind::Path, "relative/taken"}, "error the path is not absolute: relative/taken"},
      {{Kind::Path, "."}, "error the path is not absolute: ."},
      {{Kind::Path, "/home/me/../other"}, "error the path has a . or .. segment: /home/me/../other"},
      {{Kind::Path, "/home/me/."}, "error the path has a . or .. segment: /home/me/."},
      {{Kind::Path, "/home/me/.notes/..a"}, "path /home/me/.notes/..a"},
      {{Kind::Url, "file:///%2e%2e/%2e%2e/"}, "error the path has a . or .. segment: /../../"},
      {{Kind::Url, "file:///srv/%2E/w"}, "error the path has a . or .. segment: /srv/./w"},
      {{Kind::Url, "file:///srv/w/.."}, "error the path has a . or .. segment: /srv/w/.."},
      {{Kind::Path, ""}, "error the path is empty"},
      {{Kind::Path, std::string("/w\0/etc", 7)}, "error the path holds a NUL character"},
      {{Kind::Url, "file:///home/me/My%20Notes"}, "path /home/me/My Notes"},
      {{Kind::Url, "FILE://localhost/srv/w"}, "path /srv/w"},
      {{Kind::Url, "file://LocalHost/srv/w?x=1#top"}, "path /srv/w"},
      {{Kind::Url, "file:/srv/w"}, "path /srv/w"},
      {{Kind::Url, "file:///%C3%A9t%C3%A9"}, "path /\xC3\xA9t\xC3\xA9"},
      {{Kind::Url, "https://example.com/w"}, "error not a file URL: https://example.com/w"},
      {{Kind::Url, "file://server/share"}, "error the file URL names another host: server"},
      {{Kind::Url, "file:relative"}, "error the file URL has no absolute path: file:relative"},
      {{Kind::Url, "file://"}, "error the file URL has no absolute path: file://"},
      {{Kind::Url, "file:///a%2"}, "error the file URL holds an invalid percent escape: file:///a%2"},
      {{Kind::Url, "file:///a%zz"}, "error the file URL holds an invalid percent escape: file:///a%zz"},
      {{Kind::Url, "file:///w%00/etc"}, "error the path holds a NUL character"},
  };
  // The original text is added to a failure, since several rows expect the same message.
  for (const auto& c : cases) EXPECT_EQ(converted(c.answer), c.expected) << c.answer.text;
}

// Sends one call of the queue (by default "queue_folder_answer") straight to the facility.
std::string queue(DialogFacility& dialog, AppHandle& app, const Value& args,
                  const std::string& command = "queue_folder_answer") {
  std::string reply;
  // The slot's callback writes to the local `reply` by reference, so the facility has to answer
  // before `handle` returns. A later answer would leave this result empty and write to a string
  // that is gone.
  Invocation call{command, args, nullptr, std::make_shared<ReplySlot>([&](bool ok, std::string json) {
                    reply = (ok ? "ok " : "err ") + json;
                  })};
  // True says that the facility took the command as its own, even when the reply is an error about
  // the arguments.
  EXPECT_TRUE(dialog.handle(app, command, call));
  return reply;
}

TEST(DialogFacility, AnswersQueuedPicksInOrderAndCancelsWhenNoneIsLeft) {
  auto dialog = std::make_shared<DialogFacility>();
  // The builder gets a shared pointer to the same facility the test keeps, so answers queued
  // through commands and picks made directly work on one object.
  auto built = Builder().facility(dialog).build(test_support::test_context(), std::make_unique<HeadlessBackend>());
  ASSERT_TRUE(built);
  AppHandle app = built->handle();
  // Commands find the facility among the managed state.
  EXPECT_EQ(app.try_state<DialogFacility>(), dialog);

  EXPECT_EQ(queue(*dialog, app, {{"path", "/w"}}), "ok null");
  EXPECT_EQ(queue(*dialog, app, {{"url", "file:///u"}}), "ok null");
  // A null path is a valid answer that stands for the user cancelling, unlike a missing key, which
  // is refused below.
  EXPECT_EQ(queue(*dialog, app, {{"path", nullptr}}), "ok null");
  // A refused call must not leave a path or URL in the queue; the fourth pick below would return
  // it.
  EXPECT_EQ(
      queue(*dialog, app, {{"path", 3}}),
      "err \"invalid args `path` for command `queue_folder_answer`: invalid type: integer `3`, expected a string\"");
  EXPECT_EQ(
      queue(*dialog, app, {{"url", false}}),
      "err \"invalid args `url` for command `queue_folder_answer`: invalid type: boolean `false`, expected a string\"");
  // With neither key given, the error names `path`, although `url` would have been accepted too.
  EXPECT_EQ(queue(*dialog, app, Value::object()),
            "err \"invalid args `path` for command `queue_folder_answer`: command queue_folder_answer missing required "
            "key path\"");
  // The answers come out in the order they went in: the path, the URL, then the cancel. The kind
  // is kept as queued, so the URL is not turned into a local path here.
  EXPECT_EQ(dialog->pick_folder(app), (FilePath{FilePath::Kind::Path, "/w"}));
  EXPECT_EQ(dialog->pick_folder(app), (FilePath{FilePath::Kind::Url, "file:///u"}));
  EXPECT_EQ(dialog->pick_folder(app), std::nullopt);  // the queued cancel
  EXPECT_EQ(dialog->pick_folder(app), std::nullopt);  // nothing queued
}

TEST(DialogFacility, FolderAndFilePicksTakeTheirAnswersFromOneQueueInOrder) {
  auto dialog = std::make_shared<DialogFacility>();
  auto built = Builder().facility(dialog).build(test_support::test_context(), std::make_unique<HeadlessBackend>());
  ASSERT_TRUE(built);
  AppHandle app = built->handle();
  // The two purposes differ in what the dialog is for, but queued answers carry no purpose: the
  // picks below hand the same queue to both.
  const FileDialog save{FileDialog::Purpose::Save, "notes.md"};
  const FileDialog open{FileDialog::Purpose::Open, ""};

  EXPECT_EQ(queue(*dialog, app, {{"path", "/a.md"}}, "queue_file_answer"), "ok null");
  // This folder answer goes between two file answers on purpose. With a queue for each kind the
  // picks would still match, but here they are made in the queued order, as the shared queue
  // needs.
  EXPECT_EQ(queue(*dialog, app, {{"path", "/w"}}), "ok null");
  EXPECT_EQ(queue(*dialog, app, {{"url", "file:///b.md"}}, "queue_file_answer"), "ok null");
  EXPECT_EQ(queue(*dialog, app, {{"path", nullptr}}, "queue_file_answer"), "ok null");
  // The message names the command that was called, so both commands have to pass their own name to
  // the argument check.
  EXPECT_EQ(
      queue(*dialog, app, {{"path", 3}}, "queue_file_answer"),
      "err \"invalid args `path` for command `queue_file_answer`: invalid type: integer `3`, expected a string\"");
  // Picks must follow the order of the queue across both kinds: file, folder, file, then the
  // cancelled file pick.
  EXPECT_EQ(dialog->pick_file(app, open), (FilePath{FilePath::Kind::Path, "/a.md"}));
  EXPECT_EQ(dialog->pick_folder(app), (FilePath{FilePath::Kind::Path, "/w"}));
  EXPECT_EQ(dialog->pick_file(app, save), (FilePath{FilePath::Kind::Url, "file:///b.md"}));
  EXPECT_EQ(dialog->pick_file(app, save), std::nullopt);  // the queued cancel
  EXPECT_EQ(dialog->pick_file(app, open), std::nullopt);  // nothing queued
}

}  // namespace
}  // namespace postwren::platform::shell
