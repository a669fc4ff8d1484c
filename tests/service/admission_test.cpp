// Admission of callers, judged by the executable of the calling process: real processes, copies of
// vornctl at the paths each case names, calling over the real bus.

#include <plist/plist.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <string>
#include <thread>

#include "bus_client.h"
#include "fs.h"
#include "sandbox.h"

namespace vorn::test {
namespace {

const std::string kId = "vur.urizod.ova";

struct AdmissionCase {
  const char* desc;
  std::function<void()> setUp;
  std::string executable;
  bool admitted;
};

// What vornctl says of "version" when its caller is admitted, or refused.
void expectAdmission(const CommandOutcome& outcome, bool admitted) {
  if (admitted) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "5\n");
    EXPECT_EQ(outcome.err, "");
  } else {
    EXPECT_EQ(outcome.status, 77);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "vornctl: access denied (org.freedesktop.DBus.Error.AccessDenied)\n");
  }
}

void expectAdmitted(const std::string& executable, bool admitted) {
  expectAdmission(vornctl("version", "", executable), admitted);
}

std::string binaryPlistWithNestedReferences() {
  // Thirty arrays, each holding the next one twice: 2^30 values once every reference is expanded.
  std::string out = "bplist00";
  std::string offsets;
  for (int i = 0; i < 30; ++i) {
    offsets += static_cast<char>(out.size());
    out += std::string("\xA2", 1) + static_cast<char>(i + 1) + static_cast<char>(i + 1);
  }
  offsets += static_cast<char>(out.size());
  out += "\x09";
  const char table = static_cast<char>(out.size());
  std::string trailer(32, '\0');
  trailer[6] = 1;
  trailer[7] = 1;
  trailer[15] = 31;
  trailer[31] = table;
  return out + offsets + trailer;
}

std::string xmlWithNestedArrays(std::size_t depth) {
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" +
                    kId + "</string><key>X</key>";
  for (std::size_t i = 0; i < depth; ++i) xml += "<array>";
  for (std::size_t i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</dict></plist>";
}

std::string xmlWithData(std::size_t bytes) {
  return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + kId +
         "</string><key>Blob</key><data>" + std::string(bytes, 'A') + "</data></dict></plist>";
}

TEST(Admission, JudgesTheOutermostBundleOfTheExecutable) {
  const AdmissionCase cases[] = {
      {"an application bundle with the identifier", [] { makeBundle("/Applications/Example.app", kId); },
       "/Applications/Example.app/Contents/MacOS/Example", true},
      {"a bundle nested in the application is judged by the application",
       [] {
         makeBundle("/Applications/Example.app", kId);
         makeBundle("/Applications/Example.app/Contents/Library/LoginItems/Agent.app", "com.example.agent");
       },
       "/Applications/Example.app/Contents/Library/LoginItems/Agent.app/Contents/MacOS/Agent", true},
      {"an inner bundle with the identifier does not make up for the outer one",
       [] {
         makeBundle("/Applications/Other.app", "com.example.other");
         makeBundle("/Applications/Other.app/Contents/Library/LoginItems/Agent.app", kId);
       },
       "/Applications/Other.app/Contents/Library/LoginItems/Agent.app/Contents/MacOS/Agent", false},
      {"a binary information property list", [] { makeBundle("/Applications/Binary.app", kId, PlistFormat::Binary); },
       "/Applications/Binary.app/Contents/MacOS/Binary", true},
      {"an information property list at the top of the bundle",
       [] { makeBundle("/opt/Flat.app", kId, PlistFormat::Xml, "Info.plist"); }, "/opt/Flat.app/flat", true},
      {"the extension in upper case", [] { makeBundle("/Applications/Upper.APP", kId); },
       "/Applications/Upper.APP/Contents/MacOS/Upper", false},
      {"the extension in mixed case", [] { makeBundle("/Applications/Mixed.App", kId); },
       "/Applications/Mixed.App/Contents/MacOS/Mixed", false},
      {"the identifier in other letter case", [] { makeBundle("/Applications/Case.app", "VUR.urizod.ova"); },
       "/Applications/Case.app/Contents/MacOS/Case", false},
      {"the identifier with a trailing blank", [] { makeBundle("/Applications/Blank.app", kId + " "); },
       "/Applications/Blank.app/Contents/MacOS/Blank", false},
      {"a bundle without identifier", [] { makeBundle("/Applications/NoId.app", std::nullopt); },
       "/Applications/NoId.app/Contents/MacOS/NoId", false},
      {"a cut path ending in .app that is no bundle", [] { makeDirectories("/opt/Cut.app/bin"); },
       "/opt/Cut.app/bin/tool", false},
      {"a name that only begins like an extension", [] { makeBundle("/opt/Tool.application", kId); },
       "/opt/Tool.application/Contents/MacOS/tool", false},
      {"a command-line tool under /usr/local/bin", [] {}, "/usr/local/bin/vornctl", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    c.setUp();
    placeVornctl(c.executable);
    expectAdmitted(c.executable, c.admitted);
  }
}

TEST(Admission, HostileInformationPropertyListsAreRefusedWhileOthersAreServed) {
  const std::pair<const char*, std::string> hostile[] = {
      {"a million nested arrays", xmlWithNestedArrays(1000000)},
      {"binary references that explode when expanded", binaryPlistWithNestedReferences()},
      {"100 MiB of data", xmlWithData(100 * 1024 * 1024)},
      {"an identifier holding a NUL",
       std::string("<plist><dict><key>CFBundleIdentifier</key><string>vur.urizod.ova") + '\0' +
           "</string></dict></plist>"},
  };
  // Every copy is in place before any runs: a copy still open for writing cannot be executed.
  std::vector<std::pair<std::string, std::string>> executables;
  for (const auto& [desc, content] : hostile) {
    const std::string bundle = "/Applications/Hostile" + std::to_string(executables.size()) + ".app";
    writeFile(bundle + "/Contents/Info.plist", content);
    executables.emplace_back(desc, placeVornctl(bundle + "/Contents/MacOS/tool"));
  }
  std::vector<std::thread> callers;
  for (const auto& [desc, executable] : executables) {
    callers.emplace_back([executable, desc] {
      SCOPED_TRACE(desc);
      expectAdmitted(executable, false);
    });
  }
  BusClient client;
  for (int i = 0; i < 20; ++i) {
    auto outcome = client.perform("version");
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.text, "5");
  }
  for (auto& caller : callers) caller.join();
  expectAdmitted(appVornctl(), true);
}

TEST(Admission, AnUnprivilegedCallerInsideTheBundleIsServed) {
  // The application runs as the logged-in user, not as root.
  auto outcome = runCommand({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", appVornctl(),
                             "version"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "5\n");
}

TEST(Admission, ARefusedCallerRunsNothing) {
  installStandIn("/usr/libexec/vorn-helper/diskutil", "touch /tmp/diskutil-ran; echo ran");
  placeVornctl("/usr/local/bin/vornctl");
  auto outcome = vornctl("resetUserPermissions", "501", "/usr/local/bin/vornctl");
  EXPECT_EQ(outcome.status, 77);
  EXPECT_EQ(outcome.err, "vornctl: access denied (org.freedesktop.DBus.Error.AccessDenied)\n");
  EXPECT_FALSE(lexists("/tmp/diskutil-ran"));
}

struct SpecialPlistCase {
  const char* desc;
  std::string link;  // what Contents/Info.plist is a symbolic link to; empty: it is the named pipe itself
  bool admitted;
};

TEST(Admission, OpensNothingButARegularFileForReading) {
  ::mkfifo("/tmp/info-pipe", 0644);
  writeFile("/opt/elsewhere/Info.plist",
            "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + kId + "</string></dict></plist>");
  const SpecialPlistCase cases[] = {
      {"a named pipe", "", false},
      {"a link to a named pipe", "/tmp/info-pipe", false},
      {"a link to a device", "/dev/null", false},
      {"a link to a regular file is read as the platform reads it", "/opt/elsewhere/Info.plist", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    const std::string bundle = "/Applications/Special" + std::to_string(n++) + ".app";
    makeDirectories(bundle + "/Contents");
    if (c.link.empty()) {
      ASSERT_EQ(::mkfifo((bundle + "/Contents/Info.plist").c_str(), 0644), 0);
    } else {
      ASSERT_EQ(::symlink(c.link.c_str(), (bundle + "/Contents/Info.plist").c_str()), 0);
    }
    // Placed before the writer starts: a child forked while the copy is still open for writing
    // would make running it fail (ETXTBSY).
    const std::string tool = placeVornctl(bundle + "/Contents/MacOS/tool");
    // A writer blocks until someone opens the pipe for reading: it must still be blocked after the
    // caller has been judged.
    const std::string pipe = c.link.empty() ? bundle + "/Contents/Info.plist" : "/tmp/info-pipe";
    auto writer = std::async(std::launch::async, [pipe] {
      return runCommand({"/usr/bin/timeout", "3", "/bin/sh", "-c", "echo x > \"$1\"", "sh", pipe});
    });
    expectAdmitted(tool, c.admitted);
    EXPECT_EQ(writer.get().status, 124) << "the pipe was opened for reading";
  }
}

struct OwnViewCase {
  const char* desc;
  std::function<void(const std::string& stage)> setUp;  // what the caller's private /tmp receives
  bool admitted;
};

TEST(Admission, ACallerIsJudgedByItsOwnMountsNotOurs) {
  // The daemon's own /tmp holds a bundle of the wrong identity at the same path, and a list of it
  // where the caller's bundle links: only the caller's private /tmp may decide.
  makeBundle("/tmp/Vorn.app", "com.example.ours");
  makeBundle("/tmp/lists", "com.example.ours", PlistFormat::Xml, "Info.plist");
  const OwnViewCase cases[] = {
      {"a bundle only the caller sees, in its private /tmp", [](const std::string& stage) {
         makeBundle(stage + "/Vorn.app", kId);
       }, true},
      {"the caller's bundle decides, not ours at the same path", [](const std::string& stage) {
         makeBundle(stage + "/Vorn.app", "com.example.theirs");
       }, false},
      {"an absolute link in the bundle is followed in the caller's view", [](const std::string& stage) {
         makeDirectories(stage + "/Vorn.app/Contents");
         ASSERT_EQ(::symlink("/tmp/lists/Info.plist", (stage + "/Vorn.app/Contents/Info.plist").c_str()), 0);
         makeBundle(stage + "/lists", kId, PlistFormat::Xml, "Info.plist");
       }, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // Staged where the daemon could see it too, then copied into a /tmp that only the caller has.
    const std::string stage = "/opt/stage" + std::to_string(n++);
    c.setUp(stage);
    placeVornctl(stage + "/Vorn.app/Contents/MacOS/vornctl");
    auto outcome = runCommand({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                               "mount -t tmpfs vorn-private /tmp && cp -a \"$1\"/. /tmp/ && "
                               "exec /tmp/Vorn.app/Contents/MacOS/vornctl version",
                               "sh", stage});
    expectAdmission(outcome, c.admitted);
  }
}

TEST(Admission, AChrootedCallerIsJudgedInsideItsRoot) {
  // The kernel tells us the executable as /srv/jail/opt/Jailed.app/...; the caller knows it as
  // /opt/Jailed.app/..., and that is where its bundle is read, beneath its root.
  makeBundle("/opt/Jailed.app", kId);
  placeVornctl("/opt/Jailed.app/Contents/MacOS/vornctl");
  makeDirectories("/srv/jail");
  ASSERT_EQ(runCommand({"/usr/bin/mount", "--rbind", "/", "/srv/jail"}).status, 0);
  auto outcome = runCommand({"/usr/sbin/chroot", "/srv/jail", "/opt/Jailed.app/Contents/MacOS/vornctl", "version"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "5\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(runCommand({"/usr/bin/umount", "--recursive", "/srv/jail"}).status, 0);
}

TEST(Admission, IsDecidedOncePerConnection) {
  BusClient admitted;
  ASSERT_EQ(admitted.perform("version").text, "5");
  // This test runs from /Applications/VornTests.app; take the identifier away from that bundle.
  makeBundle("/Applications/VornTests.app", "com.example.changed");
  auto again = admitted.perform("version");
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.text, "5");
  BusClient fresh;
  auto refused = fresh.perform("version");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.errorName, "org.freedesktop.DBus.Error.AccessDenied");
  EXPECT_EQ(refused.text, "access denied");
}

}  // namespace
}  // namespace vorn::test
