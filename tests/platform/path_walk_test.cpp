// The no-follow and in-root resolutions where openat2 is refused, as systemd's seccomp options
// and kernels before 5.6 refuse it: a child process under a filter that makes openat2 fail walks
// a table of paths, and each answer must be the one the kernel's own openat2 gives an unfiltered
// child, errno for errno and directory for directory.

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fs.h"
#include "platform/paths.h"
#include "syscall_filter.h"

namespace vorn::platform {
namespace {

// What an opening answered: the error's text, or which item it opened and how.
std::string describe(const Result<UniqueFd>& opened) {
  // An error becomes its text, which is the strerror wording the tables give, such as "error: Not
  // a directory".
  if (!opened) return "error: " + opened.error().text();
  struct stat st;
  if (::fstat(opened->get(), &st) != 0) return "unstattable";
  const int status = ::fcntl(opened->get(), F_GETFL);
  const int descriptor = ::fcntl(opened->get(), F_GETFD);
  // Device and inode name the opened item, so two answers match only for the same file. The last
  // words show whether O_PATH took effect and whether close-on-exec was left off.
  return std::string(S_ISDIR(st.st_mode) ? "directory " : "other ") + std::to_string(st.st_dev) + ":" +
         std::to_string(st.st_ino) + ((status & O_PATH) != 0 ? " path-only" : " readable") +
         ((descriptor & FD_CLOEXEC) != 0 ? "" : " inheritable");
}

// The identity `describe` gives the item at `path`, opened plainly.
std::string describePath(const std::string& path, int flags) {
  // O_CLOEXEC is always added, so an expected answer never carries the " inheritable" word, and
  // the walk's descriptor must have close-on-exec to match.
  return describe(UniqueFd(::open(path.c_str(), flags | O_CLOEXEC)));
}

// What a direct openat2 answers in this process: whether the filter is there.
std::string probeOpenat2() {
  // Zero-initialising open_how leaves mode and resolve at 0, so only O_PATH and O_CLOEXEC are
  // asked for.
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  // strerror of a failure becomes the probe line, e.g. "Function not implemented" in a child whose
  // filter returns ENOSYS.
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
  if (fd < 0) return std::strerror(errno);
  ::close(static_cast<int>(fd));
  return "usable";
}

// Runs `answers` in a forked child, under a filter that makes openat2 fail with `refusal` unless
// it is 0, working directory `cwd`; the probe's answer first, then one line per answer.
std::vector<std::string> inChild(int refusal, const std::string& cwd,
                                 const std::function<std::vector<std::string>()>& answers) {
  // Both ends are close-on-exec, so no process exec'd later holds the write end open and delays
  // the parent's end of file.
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return {"no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    std::string out;
    // A failed filter install or chdir leaves out empty. The parent then gets zero lines, and its
    // size checks fail rather than compare answers from the wrong setting.
    if ((refusal == 0 || test::refuseOpenat2(refusal)) && ::chdir(cwd.c_str()) == 0) {
      out = probeOpenat2() + "\n";
      for (const auto& line : answers()) out += line + "\n";
    }
    // write may take only part of out, so the loop resumes at done. An error ends the child with
    // status 1, and the parent sees only what arrived.
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(pipe[1], out.data() + done, out.size() - done);
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  // The parent closed its write end first, so read returns 0 only after the child has written
  // everything and exited.
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  // The status is collected only to reap the child; the answers come from the pipe alone.
  int status = 0;
  ::waitpid(child, &status, 0);
  std::vector<std::string> lines;
  // Every line the child writes ends in a newline, so "usable\nx\n" splits into {"usable", "x"}.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

struct WalkCase {
  const char* desc;
  std::string path;
  // Used both for the walk and for the plain open of an expected directory, so O_PATH against
  // O_RDONLY shows up as path-only or readable.
  int flags;
  std::string answer;  // the error's text, or the path of the directory it must open
};

// Each table is run by an unfiltered child and by children whose openat2 fails with ENOSYS (no
// such call, or a filter of systemd's) and with EPERM (a filter of another kind).
void expectTheSameAnswers(const std::string& cwd, const std::vector<std::string>& expected,
                          const std::vector<const char*>& descs,
                          const std::function<std::vector<std::string>()>& answers) {
  // The unfiltered child checks the expected answers against the kernel's own openat2 and also
  // tells whether this kernel has openat2.
  const auto direct = inChild(0, cwd, answers);
  // The extra line is the probe. A child that failed before answering gives zero lines and stops
  // the test here.
  ASSERT_EQ(direct.size(), expected.size() + 1);
  if (direct[0] != "usable") GTEST_SKIP() << "this kernel has no openat2 to compare with: " << direct[0];
  for (const int refusal : {ENOSYS, EPERM}) {
    SCOPED_TRACE(std::strerror(refusal));
    const auto walked = inChild(refusal, cwd, answers);
    ASSERT_EQ(walked.size(), expected.size() + 1);
    // The probe line proves the filter took hold, so the walk's answers were reached without
    // openat2.
    EXPECT_EQ(walked[0], std::strerror(refusal)) << "the filter is in place";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(descs[i]);
      EXPECT_EQ(direct[i + 1], expected[i]) << "through openat2";
      EXPECT_EQ(walked[i + 1], expected[i]) << "through the walk";
    }
  }
}

TEST(NoFollowWalk, AnswersAsOpenat2DoesWhereOpenat2IsRefused) {
  test::TempDir dir;
  const std::string t = dir.path();
  test::makeDirectories(dir / "a/b/c");
  test::writeFile(dir / "a/file", "file");
  // l1, l2 and l3 each point at a real directory, so their loop answers come only from refusing to
  // follow a link, not from a missing target.
  ASSERT_EQ(::symlink("a", (dir / "l1").c_str()), 0);
  ASSERT_EQ(::symlink("b", (dir / "a/l2").c_str()), 0);
  ASSERT_EQ(::symlink("c", (dir / "a/b/l3").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "a/b/dangling").c_str()), 0);
  ASSERT_EQ(::symlink("file", (dir / "a/lfile").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "abs").c_str()), 0);
  const std::string loop = "Too many levels of symbolic links", missing = "No such file or directory",
                    notDirectory = "Not a directory", tooLong = "File name too long";
  // self is the temp directory's own name, so "a/../../self/a" climbs out of t and back in to t/a.
  const std::string self = t.substr(t.rfind('/') + 1);
  // As long a path as the kernel takes, and one byte more.
  std::string longest = t + "/a";
  while (longest.size() + 2 < PATH_MAX) longest += "/.";
  // The loop leaves the size at PATH_MAX - 2 or PATH_MAX - 1, and this step makes it PATH_MAX - 1,
  // e.g. 4095 for 4096. With its NUL that fills PATH_MAX, so one more "/" is too long.
  if (longest.size() + 1 < PATH_MAX) longest += "/";

  std::vector<WalkCase> cases = {
      {"every component a directory", "a/b/c", O_PATH, t + "/a/b/c"},
      {"opened for reading", "a/b/c", O_RDONLY, t + "/a/b/c"},
      {"a link as the first component", "l1/b/c", O_PATH, loop},
      {"a link as the only component", "l1", O_PATH, loop},
      {"a link in the middle", "a/l2/c", O_PATH, loop},
      {"a link as the last component", "a/b/l3", O_PATH, loop},
      {"a link as the last component, opened for reading", "a/b/l3", O_RDONLY, loop},
      {"a dangling link", "a/b/dangling", O_PATH, loop},
      {"a dangling link on the way", "a/b/dangling/c", O_PATH, loop},
      {"a link to a file", "a/lfile", O_PATH, loop},
      {"a link to a file on the way", "a/lfile/x", O_PATH, loop},
      {"a link with an absolute target", "abs/b", O_PATH, loop},
      {"a link before '..'", "l1/../a", O_PATH, loop},
      {"'..' back into the same tree", "a/b/../b/c", O_PATH, t + "/a/b/c"},
      {"'..' above where the walk began", "a/../../" + self + "/a", O_PATH, t + "/a"},
      {"'..' at the end", "a/b/c/..", O_RDONLY, t + "/a/b"},
      {"a missing component", "a/none", O_PATH, missing},
      {"a missing component on the way", "a/none/c", O_PATH, missing},
      {"'..' after a missing component", "a/none/..", O_PATH, missing},
      {"a file where a directory should be", "a/file", O_PATH, notDirectory},
      {"a file on the way", "a/file/c", O_PATH, notDirectory},
      {"'..' after a file", "a/file/..", O_PATH, notDirectory},
      {"a trailing slash", "a/b/", O_PATH, t + "/a/b"},
      {"a trailing slash after a file", "a/file/", O_PATH, notDirectory},
      {"'.' and doubled slashes", "a/./b//c", O_PATH, t + "/a/b/c"},
      {"a name longer than any file name", "a/" + std::string(256, 'n'), O_PATH, tooLong},
      {"the working directory", ".", O_RDONLY, t},
      {"the empty path", "", O_PATH, missing},
      {"the root", "/", O_PATH, "/"},
      {"the root, doubled", "//", O_RDONLY, "/"},
      {"a link of /proc", "/proc/self/cwd", O_PATH, loop},
      {"a path as long as the kernel takes", longest, O_PATH, t + "/a"},
      {"a path a byte too long", longest + "/", O_PATH, tooLong},
  };
  // Each relative case again from the root.
  const std::size_t relative = cases.size();
  // Relative cases are repeated with t in front. The empty path, absolute paths and paths over 200
  // bytes, whose length is what they test, appear only once.
  for (std::size_t i = 0; i < relative; ++i) {
    if (cases[i].path.empty() || cases[i].path[0] == '/' || cases[i].path.size() > 200) continue;
    cases.push_back({cases[i].desc, t + "/" + cases[i].path, cases[i].flags, cases[i].answer});
  }
  std::vector<std::string> expected;
  std::vector<const char*> descs;
  for (const auto& c : cases) {
    // An answer starting with '/' is a directory, described by a plain open with the case's flags;
    // any other answer is an error text.
    expected.push_back(c.answer[0] == '/' ? describePath(c.answer, c.flags) : "error: " + c.answer);
    descs.push_back(c.desc);
  }
  expectTheSameAnswers(t, expected, descs, [&cases] {
    std::vector<std::string> answers;
    // This runs inside each child, whose working directory is t, so relative paths start there.
    for (const auto& c : cases) answers.push_back(describe(openDirectoryNoFollow(c.path, c.flags)));
    return answers;
  });
}

TEST(InRootWalk, AnswersAsOpenat2DoesWhereOpenat2IsRefused) {
  test::TempDir dir;
  // Every case resolves under r. t is only the children's working directory, and it holds outside,
  // beyond r.
  const std::string t = dir.path(), r = dir / "root";
  test::writeFile(r + "/etc/app.app/Contents/Info.plist", "plist");
  test::writeFile(dir / "outside", "outside");
  // An absolute target must be taken from r, so /abs reaches r/etc rather than the host's /etc.
  ASSERT_EQ(::symlink("/etc", (r + "/abs").c_str()), 0);
  ASSERT_EQ(::symlink("etc/app.app", (r + "/rel").c_str()), 0);
  // Five '..' from r would climb above it on the host. Inside the root each one stops at r, so
  // up/etc reaches r/etc.
  ASSERT_EQ(::symlink("../../../../..", (r + "/up").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (r + "/loop").c_str()), 0);
  // The target is an absolute host path. Taken from r it names nothing, so the answer is missing
  // rather than the outside file.
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (r + "/escape").c_str()), 0);
  ASSERT_EQ(::symlink("/etc/app.app/Contents/Info.plist", (r + "/etc/app.app/Contents/info-link").c_str()), 0);
  // The trailing slash in the target requires a directory, so reaching the file through it gives
  // Not a directory.
  ASSERT_EQ(::symlink("Info.plist/", (r + "/etc/app.app/Contents/slash-link").c_str()), 0);
  const std::string loop = "Too many levels of symbolic links", missing = "No such file or directory",
                    notDirectory = "Not a directory";
  const std::string bundle = r + "/etc/app.app", info = r + "/etc/app.app/Contents/Info.plist";
  const std::vector<WalkCase> cases = {
      {"an absolute path", "/etc/app.app", O_PATH, bundle},
      {"a relative path", "etc/app.app", O_PATH, bundle},
      {"a file", "/etc/app.app/Contents/Info.plist", O_PATH, info},
      {"the root itself", "/", O_PATH, r},
      {"an absolute link is taken from the root", "/abs/app.app", O_PATH, bundle},
      {"a relative link", "/rel/Contents", O_PATH, bundle + "/Contents"},
      {"a link to a file", "/etc/app.app/Contents/info-link", O_PATH, info},
      {"'..' never climbs above the root", "/../../etc/app.app", O_PATH, bundle},
      {"'..' after a link goes up from its target", "/rel/../app.app", O_PATH, bundle},
      {"a link that climbs above the root", "/etc/app.app/../../up/etc", O_PATH, r + "/etc"},
      {"a link to a path outside the root", "/escape", O_PATH, missing},
      {"a link to itself", "/loop/x", O_PATH, loop},
      {"a missing component", "/etc/none/Info.plist", O_PATH, missing},
      {"a file where a directory should be", "/etc/app.app/Contents/Info.plist/x", O_PATH, notDirectory},
      {"a trailing slash after a file", "/etc/app.app/Contents/Info.plist/", O_PATH, notDirectory},
      {"a link with a trailing slash to a file", "/etc/app.app/Contents/slash-link", O_PATH, notDirectory},
      {"the empty path", "", O_PATH, missing},
  };
  std::vector<std::string> expected;
  std::vector<const char*> descs;
  for (const auto& c : cases) {
    expected.push_back(c.answer[0] == '/' ? describePath(c.answer, c.flags) : "error: " + c.answer);
    descs.push_back(c.desc);
  }
  expectTheSameAnswers(t, expected, descs, [&cases, &r] {
    std::vector<std::string> answers;
    // The root is opened in the child after the filter is in place. openInRoot takes no flags,
    // which is why every case expects an O_PATH open.
    UniqueFd root(::open(r.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const auto& c : cases) answers.push_back(describe(openInRoot(root.get(), c.path)));
    return answers;
  });
}

}  // namespace
}  // namespace vorn::platform
