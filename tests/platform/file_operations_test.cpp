// The file operations the daemon's stores rest on, on a temporary directory: the bounded reads,
// the listing, the atomic write, moves and removals that never follow a symbolic link.

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fs.h"
#include "platform/directories.h"
#include "platform/directory_entries.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace vorn::platform {
namespace {

// The text of a failure, as a reply would carry it; none for success.
std::optional<std::string> textOf(const platform::Failure& failure) {
  // An empty Failure means success, so it maps to nullopt and compares equal to a successful
  // write, move or removal.
  if (!failure) return std::nullopt;
  return failure->text();
}

// Runs `body` with the process umask set to `mask`, then puts the old one back.
template <class Body>
void withUmask(mode_t mask, Body body) {
  // umask returns the mask it replaces, which is restored after body so later tests see the
  // process's own mask.
  const mode_t previous = ::umask(mask);
  body();
  ::umask(previous);
}

TEST(BoundedReads, EachFailureKeepsItsErrnoUntilItsTextIsAsked) {
  test::TempDir dir;
  test::writeFile(dir / "ten", "0123456789");
  test::makeDirectories(dir / "directory");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir / "fifo").c_str(), (dir / "to-fifo").c_str()), 0);
  // A code of 0 marks a read that must succeed with text as the whole content; any other code is
  // the errno the failure must carry, with text its strerror wording.
  const struct {
    const char* desc;
    std::string path;
    std::size_t maxBytes;
    int code;  // 0: read whole
    const char* text;
  } cases[] = {
      {"a file within the bound", dir / "ten", 10, 0, "0123456789"},
      {"nothing there", dir / "missing", 10, ENOENT, "No such file or directory"},
      {"a directory", dir / "directory", 10, EISDIR, "Is a directory"},
      {"a named pipe, never waited on", dir / "fifo", 10, EINVAL, "Invalid argument"},
      {"a link to a named pipe", dir / "to-fifo", 10, EINVAL, "Invalid argument"},
      {"one byte over the bound", dir / "ten", 9, EFBIG, "File too large"},
      {"a NUL in the path", std::string("a\0b", 3), 10, EINVAL, "Invalid argument"},
      {"a file below a file", dir / "ten/under", 10, ENOTDIR, "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // Opening a named pipe for reading would wait for a writer, so the EINVAL cases show the pipe
    // is refused without blocking, and the link to it is followed and refused the same way; a
    // bound of 9 on the ten-byte file fails with EFBIG instead of returning nine bytes, and an
    // embedded NUL gives EINVAL rather than reading the path's first part.
    const auto bytes = platform::readRegularFile(c.path, c.maxBytes);
    if (c.code == 0) {
      ASSERT_TRUE(bytes);
      EXPECT_EQ(*bytes, c.text);
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error(), platform::SystemError{c.code});
      EXPECT_EQ(bytes.error().text(), c.text);
    }
  }
}

TEST(Listing, NamesTheEntriesOrTellsTheErrno) {
  test::TempDir dir;
  test::writeFile(dir / "tree/a", "a");
  test::makeDirectories(dir / "tree/b");
  auto names = platform::listDirectory(dir / "tree");
  ASSERT_TRUE(names);
  // Listing order is not fixed, so the names are sorted before comparing.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"}));
  const struct {
    const char* desc;
    std::string path;
    int code;
  } failures[] = {
      {"nothing there", dir / "missing", ENOENT},
      {"a file", dir / "tree/a", ENOTDIR},
      {"a NUL in the path", std::string("a\0b", 3), EINVAL},
  };
  for (const auto& c : failures) {
    const auto listed = platform::listDirectory(c.path);
    ASSERT_FALSE(listed) << c.desc;
    EXPECT_EQ(listed.error(), platform::SystemError{c.code}) << c.desc;
  }
}

// A walk over a directory in pieces, each on the directory opened anew from where the last
// stopped, removing what it visits as the approvals sweep does, meets every name exactly once.
TEST(Listing, AWalkInPiecesGoesOnWhereItStopped) {
  test::TempDir dir;
  constexpr int kFiles = 1000;
  for (int i = 0; i < kFiles; ++i) test::writeFile(dir / ("f" + std::to_string(i)), "");
  std::vector<std::string> visited;
  // The loop resumes from whatever position visitEntriesFrom hands back when the callback stops
  // it, and ends when it hands back an empty optional instead.
  std::optional<long> position = 0;
  int pieces = 0;
  // The cap of 100 pieces turns a walk that never finishes into a failed count rather than a hang.
  while (position && pieces < 100) {
    ++pieces;
    UniqueFd opened(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(opened.valid());
    std::size_t inPiece = 0;
    auto next = platform::visitEntriesFrom(opened.get(), *position, [&](const std::string& name) {
      visited.push_back(name);
      // Entries are removed through the opened descriptor mid-walk, which the resumed positions
      // must survive without skipping or repeating a name.
      EXPECT_EQ(::unlinkat(opened.get(), name.c_str(), 0), 0) << name;
      return ++inPiece < 64;
    });
    ASSERT_TRUE(next);
    position = *next;
  }
  // For 1000 files that is 16 pieces: fifteen full ones of 64 and a last of 40 that reaches the
  // end; a count divisible by 64 would need one more, empty piece, since a full piece stops before
  // seeing the end.
  EXPECT_EQ(pieces, (kFiles + 63) / 64 + (kFiles % 64 == 0 ? 1 : 0));
  std::sort(visited.begin(), visited.end());
  std::vector<std::string> all;
  for (int i = 0; i < kFiles; ++i) all.push_back("f" + std::to_string(i));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(visited, all);
  EXPECT_EQ(test::listNames(dir.path()), std::vector<std::string>{});
}

TEST(AtomicWrite, TheNewFileHasItsModeAndContentWhateverTheUmask) {
  test::TempDir dir;
  const std::string path = dir / "record.json";
  const struct {
    const char* desc;
    mode_t umask;
    mode_t mode;
  } cases[] = {
      {"readable by all under a permissive umask", 0, 0644},
      {"readable by all under a strict umask", 077, 0644},
      {"owner-only under a permissive umask", 0, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // The mode must come out exact, so under umask 077 the 0644 case shows the group and other
    // read bits were not stripped; each round also replaces the file the round before left.
    withUmask(c.umask, [&] { EXPECT_EQ(platform::writeFileAtomically(path, c.desc, c.mode), std::nullopt); });
    EXPECT_EQ(test::readFile(path), c.desc);
    EXPECT_EQ(test::modeOf(path), static_cast<int>(c.mode));
    EXPECT_EQ(test::listNames(dir.path()), std::vector<std::string>{"record.json"}) << "no temporary file is left";
  }
}

TEST(AtomicWrite, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  test::TempDir dir;
  // Each failure reports the errno text of its cause: a missing parent directory, a directory
  // standing at the target, and a relative path, which gives EINVAL.
  EXPECT_EQ(textOf(platform::writeFileAtomically(dir / "missing/record.json", "x", 0600)), "No such file or directory");
  test::makeDirectories(dir / "record.json");
  EXPECT_EQ(textOf(platform::writeFileAtomically(dir / "record.json", "x", 0600)), "Is a directory");
  // The directory at the target survives and no temporary file is left beside it.
  EXPECT_EQ(test::listNames(dir.path()), std::vector<std::string>{"record.json"});
  EXPECT_EQ(textOf(platform::writeFileAtomically("relative", "x", 0600)), "Invalid argument");
}

TEST(NoFollowMoves, ALinkOnTheWayMakesTheMoveFailAndNothingIsReplaced) {
  test::TempDir dir;
  test::writeFile(dir / "outside/secret", "secret");
  test::makeDirectories(dir / "tree/sub");
  test::writeFile(dir / "tree/sub/item", "item");
  test::writeFile(dir / "tree/sub/taken", "taken");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "outside/secret").c_str(), (dir / "tree/sub/to-secret").c_str()), 0);
  test::makeDirectories(dir / "store");
  // The store directory is opened without following links, and its descriptor later serves as the
  // destination of moveInto.
  auto store = platform::openDirectoryNoFollow(dir / "store", O_PATH);
  ASSERT_TRUE(store);

  platform::ParentDirectories parents;
  // A link in the middle of the path makes both itemAt and moveItem fail with the ELOOP text, so
  // nothing reached through it is touched.
  EXPECT_EQ(parents.itemAt(dir / "tree/link/secret").error().text(), "Too many levels of symbolic links");
  EXPECT_EQ(textOf(platform::moveItem(dir / "tree/link/secret", dir / "store/secret")), "Too many levels of symbolic links");

  const struct {
    const char* desc;
    std::string path;
    platform::ItemKind kind;
  } kinds[] = {
      {"a file", dir / "tree/sub/item", platform::ItemKind::Other},
      {"a directory", dir / "tree/sub", platform::ItemKind::Directory},
      {"a link, not followed", dir / "tree/sub/to-secret", platform::ItemKind::SymbolicLink},
      {"nothing", dir / "tree/sub/none", platform::ItemKind::Missing},
  };
  for (const auto& c : kinds) {
    // itemAt succeeds even for a missing name, reporting it as Missing; a regular file counts as
    // Other, and a link is reported as itself, not as its target.
    auto item = parents.itemAt(c.path);
    ASSERT_TRUE(item) << c.desc;
    EXPECT_EQ(platform::kindOf(*item), c.kind) << c.desc;
  }

  auto item = parents.itemAt(dir / "tree/sub/item");
  ASSERT_TRUE(item);
  test::writeFile(dir / "store/kept", "kept");
  // A name already taken in the store makes the move fail with EEXIST and leaves the existing file
  // unchanged; moveItem refuses the same way further down.
  EXPECT_EQ(textOf(platform::moveInto(*item, store->get(), "kept")), "File exists");
  EXPECT_EQ(test::readFile(dir / "store/kept"), "kept");
  // A free name moves the item, so it then exists only in the store.
  EXPECT_EQ(platform::moveInto(*item, store->get(), "item"), std::nullopt);
  EXPECT_EQ(test::readFile(dir / "store/item"), "item");
  EXPECT_FALSE(test::lexists(dir / "tree/sub/item"));
  EXPECT_EQ(textOf(platform::moveItem(dir / "tree/sub/taken", dir / "store/kept")), "File exists");
  EXPECT_EQ(test::readFile(dir / "outside/secret"), "secret");
}

TEST(NoFollowRemoval, RemovesTheTreeAndOnlyTheLinksInIt) {
  test::TempDir dir;
  test::writeFile(dir / "outside/keep", "keep");
  test::writeFile(dir / "tree/a/b/c", "c");
  test::writeFile(dir / "tree/file", "f");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/a/link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "linked-parent").c_str()), 0);

  // A link among the parents is refused, as with moves.
  EXPECT_EQ(textOf(platform::removeTree(dir / "linked-parent/keep")), "Too many levels of symbolic links");
  // Removing the tree deletes the link inside it but not what the link points to, so outside/keep
  // survives.
  EXPECT_EQ(platform::removeTree(dir / "tree"), std::nullopt);
  EXPECT_FALSE(test::lexists(dir / "tree"));
  EXPECT_EQ(test::readFile(dir / "outside/keep"), "keep");
  EXPECT_EQ(platform::removeTree(dir / "linked-parent"), std::nullopt) << "a link is removed itself";
  EXPECT_FALSE(test::lexists(dir / "linked-parent"));
  EXPECT_EQ(test::readFile(dir / "outside/keep"), "keep");
  // Removing a path that does not exist counts as success.
  EXPECT_EQ(platform::removeTree(dir / "never-was"), std::nullopt);
}

}  // namespace
}  // namespace vorn::platform
