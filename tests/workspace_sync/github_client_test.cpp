// The GitHub repository client against the fake GitHub and plain loopback peers:
// the repository setting, object ids, the requests it sends, the replies it accepts,
// and the ones it refuses.
#include "workspace_sync/github_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "github_fixture.hpp"

namespace postwren::workspace_sync::github {
namespace {

using namespace std::chrono_literals;
using test_peers::GithubPeer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using workspace_sync::testing::kToken;

// A setting loses the web host wherever it stands, and of what is left the first two segments
// between slashes are taken, so "/tree/main" falls away. An empty segment still counts:
// "/owner/repo" gives an empty owner and the repository "owner", and "owner/" an empty repository.
// A successful parse therefore does not promise that both names are filled.
TEST(ParseRepo, EveryFormOfTheSettingNamesOwnerAndRepository) {
  struct Case {
    std::string setting;
    RepoName name;
  };
  const std::vector<Case> cases = {
      {"acc/notes", {"acc", "notes"}},
      {"https://github.com/acc/notes", {"acc", "notes"}},
      {"http://github.com/acc/notes", {"acc", "notes"}},
      {"github.com/acc/notes", {"acc", "notes"}},
      {"github.com/acc/notes/tree/main", {"acc", "notes"}},
      // Every occurrence goes, not only a leading one; nothing is trimmed.
      {"https://github.com/https://github.com/acc/notes", {"acc", "notes"}},
      {" acc/notes.git ", {" acc", "notes.git "}},
      {"owner/", {"owner", ""}},
      {"/owner/repo", {"", "owner"}},
  };
  for (const auto& c : cases) {
    // The result is tested with ASSERT because the next line dereferences it, and reading the
    // value of a failed result is undefined.
    auto parsed = parse_repo(c.setting);
    ASSERT_TRUE(parsed) << c.setting << ": " << parsed.error().message();
    EXPECT_EQ(*parsed, c.name) << c.setting;
  }
  // The web host is a build setting; its bare form comes from it.
  EXPECT_EQ(parse_repo("git.example/acc/notes", "https://git.example"), (RepoName{"acc", "notes"}));

  // Two kinds of setting are refused with one message: those without a slash, the empty one
  // included, and those where either name is "." or "..". Such a name would act as a dot segment
  // once it stood in a request path.
  for (const std::string bad : {"notes", "", "../notes", "acc/..", "./x", "acc/."}) {
    auto parsed = parse_repo(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().message(), "Path resolution failed: Invalid repo format, expected owner/repo");
  }
}

// Git hashes a header before the content: the word blob, a space, the length in decimal and a zero
// byte. That is why the id of empty content is not the plain SHA-1 of nothing, and why ids
// computed here can be compared with the ones a tree listing gives.
TEST(ObjectIds, GitBlobIdsAndTheirForm) {
  // The ids git itself gives these contents.
  EXPECT_EQ(git_blob_id("", ObjectFormat::Sha1), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
  // Six bytes including the line end, so the hashed text is "blob 6", a zero byte and then
  // "hello\n".
  EXPECT_EQ(git_blob_id("hello\n", ObjectFormat::Sha1), "ce013625030ba8dba906f756967f9e9ca394464a");
  EXPECT_EQ(git_blob_id("", ObjectFormat::Sha256), "473a0f4c3be8a93681a267e3b1e9a7dcda1185436fe141f7749120a303721813");
  // The format is told from the length of an id alone: 64 hex digits mean SHA-256 and 40 mean
  // SHA-1.
  EXPECT_EQ(object_format_of(std::string(64, 'a')), ObjectFormat::Sha256);
  EXPECT_EQ(object_format_of(std::string(40, 'a')), ObjectFormat::Sha1);

  EXPECT_TRUE(is_object_id(std::string(40, '0')));
  EXPECT_TRUE(is_object_id(std::string(64, 'f')));
  // Each value breaks one part of the rule: a digit too few or too many, upper case, a letter past
  // f, nothing at all. The one with "../../" is 6 + 34 = 40 characters long, so its length is
  // right and the check of the characters has to catch it.
  for (const std::string& bad :
       {std::string(39, 'a'), std::string(41, 'a'), std::string(40, 'A'), std::string(39, 'a') + "g",
        std::string("../../") + std::string(34, 'a'), std::string()}) {
    EXPECT_FALSE(is_object_id(bad)) << bad;
  }
}

class GithubClientTest : public workspace_sync::testing::GithubTest {
 protected:
  // Opens a new client on each call, so what carries over between two calls in a test is the state
  // of the fake, not of the client. The token is a parameter so that a test can present one the
  // fake does not accept.
  Repository repo(const RepoName& name = {"acc", "notes"}, const std::string& token = kToken) {
    auto opened = Repository::open(endpoint(), name, token);
    EXPECT_TRUE(opened) << opened.error().message();
    return std::move(*opened);
  }

  // Takes any result type whose error has a message(). On an unexpected success it records a
  // failure and returns a marker, since reading error() of a result that holds a value would be
  // undefined; the caller's comparison then fails as well.
  static std::string error_text(const auto& result) {
    EXPECT_FALSE(result);
    return result ? std::string("<no error>") : result.error().message();
  }
};

TEST_F(GithubClientTest, ReadsTheHeadAndTheMarkdownFilesOfItsTree) {
  // The second argument holds the files, the third the symbolic links with their targets, and the
  // fourth the modes that differ from a plain file. "c.MD", "d.markdown" and "README" are there to
  // be left out: the ending must be exactly ".md", in lower case.
  const std::string commit = fake().commit("main",
                                           {{"a.md", "alpha\n"},
                                            {"docs/b.md", "beta"},
                                            {"run.md", "#!"},
                                            {"x.md/inner.md", "in a folder named x.md"},
                                            {"c.MD", "upper"},
                                            {"d.markdown", "long"},
                                            {"README", "plain"},
                                            {"img.png", "\x89PNG"}},
                                           {{"link.md", "a.md"}}, {{"run.md", "100755"}});
  // Moves the mark of the request log to its end, so that the list compared further down starts
  // with the calls made from here on.
  new_requests();
  auto head = repo().get_branch_info("main");
  ASSERT_TRUE(head) << head.error().message();
  EXPECT_EQ(head->commit_sha, commit);
  // The listing is asked for by the id of the tree, not of the commit. It already carries the blob
  // id of each file, which is why the expected values can be computed from the contents without
  // any download.
  auto files = repo().get_tree_entries(head->tree_sha);
  ASSERT_TRUE(files) << files.error().message();
  // Regular and executable files only: the link and the folder named x.md take their
  // paths without being files.
  EXPECT_EQ(files->files, (std::map<std::string, std::string>{
                              {"a.md", git_blob_id("alpha\n", ObjectFormat::Sha1)},
                              {"docs/b.md", git_blob_id("beta", ObjectFormat::Sha1)},
                              {"run.md", git_blob_id("#!", ObjectFormat::Sha1)},
                              {"x.md/inner.md", git_blob_id("in a folder named x.md", ObjectFormat::Sha1)}}));
  // Paths that end in ".md" but are no files are kept with a reason in words. The sync needs them
  // to tell a path that is free on the branch from one that something else holds.
  EXPECT_EQ(files->occupied, (std::map<std::string, std::string>{{"link.md", "a symbolic link on the branch"},
                                                                 {"x.md", "a folder on the branch"}}));
  // The branch takes two requests, the ref for the commit id and the commit for its tree id, and
  // the listing takes one. Two clients were opened for this and neither appears here, so opening
  // one sends nothing.
  EXPECT_THAT(new_requests(),
              ElementsAre("GET /repos/acc/notes/git/ref/heads/main", "GET /repos/acc/notes/git/commits/" + commit,
                          "GET /repos/acc/notes/git/trees/" + head->tree_sha + "?recursive=1"));

  // Headers in their order, no body and no Content-Type on a read.
  const auto seen = fake().requests().back();
  // Just the four headers the client is answerable for are collected, in the order they were sent.
  // Content-Type is among them so that its absence on a read is tested, while headers the HTTP
  // library adds by itself do not disturb the comparison.
  std::vector<std::string> names;
  for (const auto& h : seen["headers"]) {
    const std::string name = h[0];
    if (name == "Authorization" || name == "Accept" || name == "User-Agent" || name == "Content-Type") {
      names.push_back(name + ": " + h[1].get<std::string>());
    }
  }
  EXPECT_THAT(names, ElementsAre("Authorization: token ghp_test-token", "Accept: application/vnd.github+json",
                                 "User-Agent: PostWren"));
}

TEST_F(GithubClientTest, BlobsComeBackAsTheirRawBytes) {
  // Bytes that hold the token are file content like any other.
  const std::string bytes = std::string("line\r\n\xff\xfe not UTF-8 ") + kToken + "\n";
  // The content has a CR LF line end, two bytes that cannot occur in UTF-8, and the token.
  // Converting the text, or hiding the token in successful answers as it is hidden in errors,
  // would change the bytes and so their blob id.
  fake().commit("main", {{"raw.md", bytes}});
  auto head = repo().get_branch_info("main");
  auto files = repo().get_tree_entries(head->tree_sha);
  new_requests();
  auto blob = repo().get_blob_content(files->files.at("raw.md"));
  ASSERT_TRUE(blob) << blob.error().message();
  EXPECT_EQ(*blob, bytes);
  const auto seen = fake().requests().back();
  // This media type makes GitHub send the bytes of the blob as they are. With the type used for
  // the other reads the answer would be JSON with the content in base64.
  EXPECT_THAT(seen["headers"].dump(), HasSubstr(R"(["Accept","application/vnd.github.raw+json"])"));
}

TEST_F(GithubClientTest, OwnerRepositoryAndBranchArePercentEncoded) {
  fake().commit("release/v1", {{"a.md", "a"}});
  new_requests();
  // A "/" in a branch separates its segments, unescaped.
  ASSERT_TRUE(repo().get_branch_info("release/v1"));
  EXPECT_THAT(new_requests()[0], "GET /repos/acc/notes/git/ref/heads/release/v1");

  // No such branch exists, so the call fails; what matters is the path that was sent. Left as it
  // is, the "?" would start a query and the "#" a fragment, and the server would see the branch
  // "a".
  EXPECT_THAT(error_text(repo().get_branch_info("a?b#c d")), StartsWith("HTTP client error: GitHub API error: "));
  EXPECT_THAT(new_requests(), ElementsAre("GET /repos/acc/notes/git/ref/heads/a%3Fb%23c%20d"));
  // In an owner or a repository a "/" is escaped as %2F, unlike in a branch, because each of these
  // names must stay one segment of the path.
  EXPECT_THAT(error_text(repo({"a c?", "n/otes"}).get_branch_info("main")), HasSubstr("Not Found"));
  EXPECT_THAT(new_requests(), ElementsAre("GET /repos/a%20c%3F/n%2Fotes/git/ref/heads/main"));

  // Dot segments would be resolved against the path: refused before anything is sent.
  for (const std::string branch : {"..", "x/../main", "./main", "a/."}) {
    EXPECT_EQ(error_text(repo().get_branch_info(branch)), "HTTP client error: Invalid branch name: " + branch);
    // Forty times "a" is a well-formed object id, so the branch name is the only thing update_ref
    // can object to here.
    EXPECT_EQ(error_text(repo().update_ref(branch, std::string(40, 'a'))),
              "HTTP client error: Invalid branch name: " + branch);
  }
  EXPECT_TRUE(new_requests().empty());
}

TEST_F(GithubClientTest, TheTokenGoesOnlyToTheHttpsApiBase) {
  fake().commit("main", {{"a.md", "a"}});
  new_requests();
  // Each token holds a control character: CR LF, which would end the Authorization header and
  // begin another, a zero byte, a tab and DEL. The length 6 is given for the second because a
  // string built from the bare literal would end at the zero byte.
  for (const std::string& token :
       {std::string("ghp_x\r\nX-Evil: 1"), std::string("ghp_\0x", 6), std::string("ghp\t"), std::string("ghp\x7f")}) {
    auto opened = Repository::open(endpoint(), {"acc", "notes"}, token);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "HTTP client error: GitHub token contains control characters");
  }
  auto plain = endpoint();
  // The refusal comes from open itself, before there is a client that could send the token
  // unencrypted. No server is needed for it.
  plain.api_base = "http://127.0.0.1:1";
  auto opened = Repository::open(plain, {"acc", "notes"}, kToken);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "HTTP client error: GitHub API base must be an https address");
  EXPECT_TRUE(new_requests().empty());

  // A redirect is an answer like any other, never followed with the token.
  auto& other = serve({{"/repos/acc/notes/git/ref/heads/main",
                        test_peers::Route{.status = 302, .headers = {{"Location", "/stolen"}}, .body = "moved"}}});
  auto redirected = endpoint();
  redirected.api_base = other.url("");
  // The 302 goes the way of an error answer: its body "moved" becomes the text of the error.
  auto head = Repository::open(redirected, {"acc", "notes"}, kToken)->get_branch_info("main");
  EXPECT_EQ(error_text(head), "HTTP client error: GitHub API error: moved");
  // A followed redirect would show as a second request, for "/stolen", in the log of the same
  // server. The size is asserted because the next line reads the first element.
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0]["path"], "/repos/acc/notes/git/ref/heads/main");
}

TEST_F(GithubClientTest, ErrorAnswersCarryGitHubsBody) {
  fake().commit("main", {{"a.md", "a"}});
  // Only the beginning is compared, since the fake's body goes on after the message with a
  // documentation address.
  EXPECT_THAT(error_text(repo().get_branch_info("missing")),
              StartsWith(R"(HTTP client error: GitHub API error: {"message": "Not Found")"));
  EXPECT_THAT(error_text(repo({"acc", "notes"}, "wrong").get_branch_info("main")),
              StartsWith(R"(HTTP client error: GitHub API error: {"message": "Bad credentials")"));
  // The id is well formed but names nothing in the repository, so it passes the client's own check
  // and the refusal is the server's.
  EXPECT_THAT(error_text(repo().get_blob_content(std::string(40, 'a'))), HasSubstr("Not Found"));
}

// A server that echoes the request into its error answer would put the token into
// the error the page shows and the log keeps.
TEST_F(GithubClientTest, AnEchoedTokenIsHiddenFromErrors) {
  const std::string echo = std::string("bad request: Authorization: token ") + kToken + " (" + kToken + ")";
  const test_peers::Route refusal{.status = 400, .body = echo};
  // One server gives the same refusal to a read and to a write, because the two build their errors
  // with different prefixes and both must hide the token.
  auto& echoing = serve({{"/repos/acc/notes/git/ref/heads/main", refusal}, {"/repos/acc/notes/git/blobs", refusal}});
  auto at_echoing = endpoint();
  at_echoing.api_base = echoing.url("");
  auto repository = Repository::open(at_echoing, {"acc", "notes"}, kToken);
  ASSERT_TRUE(repository);
  // Both places where the token stood are replaced, and the text around them is kept, so the error
  // still says what the server objected to.
  const std::string hidden = "bad request: Authorization: token *** (***)";
  EXPECT_EQ(error_text(repository->get_branch_info("main")), "HTTP client error: GitHub API error: " + hidden);
  EXPECT_EQ(error_text(repository->create_blob("x")), "HTTP client error: GitHub create blob error: " + hidden);
}

// What an error quotes of an answer, an id or a mode has the token hidden in the forms
// a server might echo it in, and is cut: a malformed id to the length of an id.
TEST_F(GithubClientTest, QuotedAnswersHideTheTokenAndAreCut) {
  fake().commit("main", {{"a.md", "a"}});
  // %5F is the underscore, so this is the token in its percent-encoded form. The body is 28
  // characters of text and then 1048576 times "y", 1048604 bytes in all.
  const std::string long_body = "no ref for ghp%5Ftest-token " + std::string(1 << 20, 'y');
  const std::string long_id(1000, 'x');
  struct Case {
    std::string contains;
    int status;
    std::string body;
    std::string error;
  };
  // The first two rows are successful answers with an unusable id, the third is an error answer.
  // In the third the token is hidden first and the cut made after: "no ref for *** " takes 15
  // characters, which leaves 285 of the 300 for the "y". Cutting first would leave 272. The size
  // named at the end is that of the body as it was received.
  const std::vector<Case> cases = {
      {"/ref/", 200, R"({"object": {"sha": "ghp_test-token"}})", "Malformed object id from GitHub: ***"},
      {"/ref/", 200, R"({"object": {"sha": ")" + long_id + R"("}})",
       "Malformed object id from GitHub: " + long_id.substr(0, 64) + " [cut: 1000 bytes in all]"},
      {"/ref/", 404, long_body,
       "GitHub API error: no ref for *** " + std::string(300 - 15, 'y') + " [cut: " + std::to_string(long_body.size()) +
           " bytes in all]"},
  };
  for (const auto& c : cases) {
    // The prepared answer serves one request, the next whose method matches and whose path
    // contains the text; other requests get the fake's usual answers.
    fake().answer_next("GET", c.contains, c.status, c.body);
    EXPECT_EQ(error_text(repo().get_branch_info("main")), "HTTP client error: " + c.error) << c.body;
  }

  const std::string blob_id(40, 'a');
  fake().answer_next(
      "GET", "/trees/", 200,
      R"({"tree": [{"path": "a.md", "mode": "ghp_test-token", "type": "blob", "sha": ")" + blob_id + R"("}]})");
  // The branch is read as usual, since neither of its two requests has "/trees/" in its path, and
  // the prepared listing is used up by the call around it.
  auto listed = repo().get_tree_entries(repo().get_branch_info("main")->tree_sha);
  ASSERT_TRUE(listed) << listed.error().message();
  // A mode the client does not know is no error. The entry holds its path like a folder or a link,
  // and because the mode is quoted in the reason it has the token hidden too.
  EXPECT_EQ(listed->occupied, (std::map<std::string, std::string>{{"a.md", "an entry of mode *** on the branch"}}));
}

TEST_F(GithubClientTest, RepliesWithoutWhatTheyMustHoldAreRefused) {
  fake().commit("main", {{"a.md", "a"}});
  const std::string id(40, 'a');
  struct Case {
    std::string method;
    std::string contains;
    int status;
    std::string body;
    std::string error;
  };
  // The rows follow the order of the requests, ref, commit, tree, and each spoils one answer while
  // the others stay real. Ids are checked because they become part of the next request's path:
  // "../../blobs/x" would lead elsewhere. A truncated listing is refused whole, since a file it
  // leaves out would look deleted on the branch.
  const std::vector<Case> cases = {
      {"GET", "/ref/", 200, R"({"ref": "refs/heads/main"})", "Missing object in ref"},
      {"GET", "/ref/", 200, R"({"object": {"sha": 5}})", "Missing commit sha"},
      {"GET", "/ref/", 200, R"({"object": {"sha": "../../blobs/x"}})",
       "Malformed object id from GitHub: ../../blobs/x"},
      {"GET", "/ref/", 200, "<html>", "error decoding response body: expected value at line 1 column 1"},
      // The commit's status is not judged: an error answer has no tree.
      {"GET", "/commits/", 500, R"({"message": "Server Error"})", "Missing tree sha"},
      {"GET", "/commits/", 200, R"({"tree": {"sha": "HEAD"}})", "Malformed object id from GitHub: HEAD"},
      {"GET", "/trees/", 200, R"({"sha": "x"})", "Missing tree array"},
      {"GET", "/trees/", 200, R"({"tree": [], "truncated": true})", "GitHub tree listing is truncated"},
      {"GET", "/trees/", 200, R"({"tree": [{"path": "a.md", "mode": "100644", "type": "blob", "sha": "..%2F"}]})",
       "Malformed object id from GitHub: ..%2F"},
  };
  for (const auto& c : cases) {
    fake().answer_next(c.method, c.contains, c.status, c.body);
    auto head = repo().get_branch_info("main");
    // The spoiled answer may stop either call. If the branch could be read, the error has to come
    // from the listing.
    const auto error = head ? error_text(repo().get_tree_entries(head->tree_sha)) : head.error().message();
    EXPECT_EQ(error, "HTTP client error: " + c.error) << c.body;
  }
}

TEST_F(GithubClientTest, HostileTreeEntriesAreLeftOutAndOtherKindsTakeTheirPaths) {
  // The columns are path, mode, type and content. The entries go into the listing as they stand,
  // so it can hold paths that no ordinary commit would have. The first five have an empty or dot
  // segment, or start at the root; the modes 120000, 040000 and 160000 are git's for a link, a
  // folder and a submodule.
  fake().commit_listing("main", {{"../x.md", "100644", "blob", "up"},
                                 {"/abs.md", "100644", "blob", "root"},
                                 {"a//b.md", "100644", "blob", "empty segment"},
                                 {"./c.md", "100644", "blob", "dot"},
                                 {"d/../../e.md", "100644", "blob", "dot dot"},
                                 {"link.md", "120000", "blob", "/etc/passwd"},
                                 {"dir.md", "040000", "tree", ""},
                                 {"module.md", "160000", "commit", ""},
                                 {"Wait....md", "100644", "blob", "an ellipsis"},
                                 {"ok.md", "100644", "blob", "fine"}});
  auto head = repo().get_branch_info("main");
  auto files = repo().get_tree_entries(head->tree_sha);
  ASSERT_TRUE(files) << files.error().message();
  // The five unusable paths are in neither map, so nothing later can act on them. "Wait....md"
  // stays: its dots are part of a longer name and do not make a dot segment.
  EXPECT_EQ(*files, (RemoteTree{.files = {{"Wait....md", git_blob_id("an ellipsis", ObjectFormat::Sha1)},
                                          {"ok.md", git_blob_id("fine", ObjectFormat::Sha1)}},
                                .occupied = {{"dir.md", "a folder on the branch"},
                                             {"link.md", "a symbolic link on the branch"},
                                             {"module.md", "a submodule on the branch"}}}));

  // Of two entries with one path the later counts.
  fake().commit_listing("main", {{"a.md", "120000", "blob", "b.md"},
                                 {"a.md", "100644", "blob", "a file after all"},
                                 {"b.md", "100644", "blob", "b"},
                                 {"b.md", "040000", "tree", ""}});
  // The new commit has another tree, so the branch has to be read again before the listing is.
  head = repo().get_branch_info("main");
  files = repo().get_tree_entries(head->tree_sha);
  ASSERT_TRUE(files) << files.error().message();
  // A path is in one of the two maps and not in both: "a.md" goes from link to file and leaves
  // occupied, "b.md" goes from file to folder and leaves files.
  EXPECT_EQ(*files, (RemoteTree{.files = {{"a.md", git_blob_id("a file after all", ObjectFormat::Sha1)}},
                                .occupied = {{"b.md", "a folder on the branch"}}}));
}

TEST_F(GithubClientTest, BytesThatAreNotTextGoUpAsABlob) {
  fake().commit("main", {{"keep.md", "keep"}});
  auto head = repo().get_branch_info("main");
  new_requests();
  // In Latin-1 the byte E9 is an accented e, but followed by a line end it is not valid UTF-8. A
  // JSON string cannot carry it, so the content cannot be put straight into the tree request.
  const std::string latin1 = "caf\xE9\n";
  auto blob = repo().create_blob(latin1);
  ASSERT_TRUE(blob) << blob.error().message();
  EXPECT_EQ(*blob, git_blob_id(latin1, ObjectFormat::Sha1));
  // An item can name a blob that was uploaded before instead of bringing its content.
  auto tree = repo().create_tree_with_items(head->tree_sha, {{.path = "latin.md", .blob_sha = *blob}});
  ASSERT_TRUE(tree) << tree.error().message();
  const auto seen = fake().requests();
  // The upload is the last request but one, before the tree. The five bytes 63 61 66 E9 0A become
  // "Y2Fm" for the first three and "6Qo=" for the other two, with one padding sign.
  EXPECT_EQ(seen.at(seen.size() - 2)["body"], R"({"content":"Y2Fm6Qo=","encoding":"base64"})");
  EXPECT_EQ(seen.back()["body"], R"({"base_tree":")" + head->tree_sha +
                                     R"(","tree":[{"path":"latin.md","mode":"100644","type":"blob","sha":")" + *blob +
                                     R"("}]})");
  ASSERT_TRUE(repo().update_ref("main", *repo().create_commit("m", *tree, head->commit_sha)));
  // The bytes arrive unchanged at the other end, and "keep.md", which the new tree does not
  // mention, is carried over from the base tree.
  EXPECT_EQ(fake().branch("main").files,
            (std::map<std::string, std::string>{{"keep.md", "keep"}, {"latin.md", latin1}}));

  fake().answer_next("POST", "/blobs", 201, R"({"url": "x"})");
  EXPECT_EQ(error_text(repo().create_blob("x")), "HTTP client error: Missing blob sha in response");
  fake().answer_next("POST", "/blobs", 403, "no");
  EXPECT_EQ(error_text(repo().create_blob("x")), "HTTP client error: GitHub create blob error: no");
  // A blob id handed in by the caller goes through the same check as one read from an answer, and
  // gives the same message.
  EXPECT_EQ(error_text(repo().create_tree_with_items(head->tree_sha, {{.path = "a.md", .blob_sha = "../x"}})),
            "HTTP client error: Malformed object id from GitHub: ../x");
}

TEST_F(GithubClientTest, WritesATreeACommitAndMovesTheBranch) {
  const std::string parent = fake().commit("main", {{"old.md", "old"}, {"keep.png", "png"}});
  auto head = repo().get_branch_info("main");
  new_requests();
  // An item without content deletes its path. Paths that are not named stay as the base tree has
  // them.
  auto tree = repo().create_tree_with_items(head->tree_sha, {{"a.md", "new \"text\"\n"}, {"old.md", std::nullopt}});
  ASSERT_TRUE(tree) << tree.error().message();
  auto commit = repo().create_commit("Sync", *tree, head->commit_sha);
  ASSERT_TRUE(commit) << commit.error().message();
  ASSERT_TRUE(repo().update_ref("main", *commit));

  const auto seen = fake().requests();
  // Two requests for the branch and three writes. The log is indexed from here on, so its size has
  // to be certain first.
  ASSERT_EQ(seen.size(), 5u);
  // Compared as text, so the order of the fields counts too. The quotes and the line end of the
  // content are escaped, and the deletion is sent as a null sha.
  EXPECT_EQ(seen[2]["body"],
            R"({"base_tree":")" + head->tree_sha +
                R"(","tree":[{"path":"a.md","mode":"100644","type":"blob","content":"new \"text\"\n"},)"
                R"({"path":"old.md","mode":"100644","type":"blob","sha":null}]})");
  EXPECT_EQ(seen[3]["body"], R"({"message":"Sync","tree":")" + *tree + R"(","parents":[")" + parent + R"("]})");
  EXPECT_EQ(seen[4]["method"], "PATCH");
  EXPECT_EQ(seen[4]["path"], "/repos/acc/notes/git/refs/heads/main");
  // Without force the server moves the branch only to a descendant of its present head. That is
  // what keeps a push from dropping commits made in the meantime.
  EXPECT_EQ(seen[4]["body"], R"({"sha":")" + *commit + R"(","force":false})");
  EXPECT_THAT(seen[4]["headers"].dump(), HasSubstr(R"(["Content-Type","application/json"],["User-Agent","PostWren"])"));

  const auto branch = fake().branch("main");
  EXPECT_EQ(branch.head, *commit);
  EXPECT_THAT(branch.parents, ElementsAre(parent));
  EXPECT_EQ(branch.files, (std::map<std::string, std::string>{{"a.md", "new \"text\"\n"}, {"keep.png", "png"}}));
}

TEST_F(GithubClientTest, WriteAnswersAreChecked) {
  const std::string parent = fake().commit("main", {{"a.md", "a"}});
  auto head = repo().get_branch_info("main");
  // A success status is not enough: without the id in the answer there would be nothing to build
  // the next request from.
  fake().answer_next("POST", "/trees", 201, "{}");
  EXPECT_EQ(error_text(repo().create_tree_with_items(head->tree_sha, {{"b.md", "b"}})),
            "HTTP client error: Missing tree sha in response");
  fake().answer_next("POST", "/commits", 201, R"({"sha": null})");
  EXPECT_EQ(error_text(repo().create_commit("m", head->tree_sha, parent)),
            "HTTP client error: Missing commit sha in response");
  // Deleting a path that the base tree lacks is refused by the server, so a caller should name
  // only files the listing gave it.
  EXPECT_THAT(error_text(repo().create_tree_with_items(head->tree_sha, {{"gone.md", std::nullopt}})),
              StartsWith("HTTP client error: GitHub create tree error: {\"message\": "));
  // The parent is a well-formed id of a commit that does not exist, which only the server can
  // notice.
  EXPECT_THAT(error_text(repo().create_commit("m", head->tree_sha, std::string(40, 'b'))),
              StartsWith("HTTP client error: GitHub create commit error: "));

  // Not a fast forward: the head stays where it is.
  auto sibling = repo().create_commit("sibling", head->tree_sha, parent);
  // Both commits have the same parent. Once the branch is at "ahead", "sibling" does not descend
  // from its head, and moving there would lose "ahead".
  auto ahead = repo().create_commit("ahead", head->tree_sha, parent);
  ASSERT_TRUE(repo().update_ref("main", *ahead));
  EXPECT_EQ(error_text(repo().update_ref("main", *sibling)),
            R"(HTTP client error: GitHub update ref error: {"message": "Update is not a fast forward", )"
            R"("documentation_url": "https://docs.example.invalid"})");
  EXPECT_EQ(fake().branch("main").head, *ahead);
}

TEST_F(GithubClientTest, ASilentServerEndsTheRequest) {
  fake().commit("main", {{"a.md", "a"}});
  auto quick = endpoint();
  // The short limit is set on a copy of the endpoint and has to be there before the client is
  // opened. It also sets how long this test takes: about a second.
  quick.stall_timeout = 1s;
  auto opened = Repository::open(quick, {"acc", "notes"}, kToken);
  auto head = opened->get_branch_info("main");
  // Only the listing is held back. The branch was read before, so the error can come from nothing
  // but the stalled request.
  fake().stall_next("GET", "/trees/");
  EXPECT_EQ(error_text(opened->get_tree_entries(head->tree_sha)),
            "HTTP client error: transfer stalled: nothing sent or received for 1000 ms");
}

}  // namespace
}  // namespace postwren::workspace_sync::github
