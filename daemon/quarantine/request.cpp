#include "quarantine/request.h"

#include "platform/json.h"

namespace vorn::quarantine {
namespace {

namespace json = platform::json;

// Reads a request from the parser's events, with no value tree: a request of 4,096 paths costs
// far less this way. The rules are those of reading the whole object first: a member given twice
// counts as its last value, members not named are skipped at any depth, and a failed member only
// fails the request if no later one of the same name replaces it.
class RequestReader {
 public:
  explicit RequestReader(QuarantineRequest& out) : out_(out) {}

  // Whether every member was there and of its type once the text has been read.
  bool complete() const { return paths_ && verifyTeamPaths_ && bundleId_ && appName_ && appPath_ && uid_; }

  bool null() { return other(); }
  bool boolean(bool) { return other(); }
  bool number_integer(std::int64_t n) { return number(json::Number(n)); }
  bool number_unsigned(std::uint64_t n) { return number(json::Number(n)); }
  bool number_float(double n, std::string_view) { return number(json::Number(n)); }

  bool string(std::string_view text) {
    if (nesting_.skipping()) return true;
    if (nesting_.depth() == kList) {
      list().emplace_back(text);
      return true;
    }
    if (nesting_.depth() == kTop) {
      if (std::string* target = topText()) {
        target->assign(text);
        flag() = true;
        return true;
      }
    }
    return other();
  }

  bool key(std::string_view name) {
    if (!nesting_.skipping() && nesting_.depth() == kTop) member_ = memberNamed(name);
    return true;
  }

  bool start_object(std::size_t) {
    if (!nesting_.enter()) return false;
    if (nesting_.skipping() || nesting_.depth() == kTop) return true;
    failMember();
    nesting_.skip();
    return true;
  }

  bool start_array(std::size_t) {
    if (!nesting_.enter()) return false;
    if (nesting_.skipping()) return true;
    if (nesting_.depth() == kTop) return false;  // the text is an array, not an object
    if (nesting_.depth() == kList && (member_ == Member::paths || member_ == Member::verifyTeamPaths)) {
      list().clear();
      flag() = true;
      return true;
    }
    failMember();
    nesting_.skip();
    return true;
  }

  bool end_object() {
    nesting_.leave();
    return true;
  }

  bool end_array() {
    nesting_.leave();
    return true;
  }

 private:
  // The depth of the request object and of its lists.
  static constexpr int kTop = 1;
  static constexpr int kList = 2;

  enum class Member { ignored, paths, verifyTeamPaths, bundleId, appName, appPath, uid };

  static Member memberNamed(std::string_view name) {
    if (name == "paths") return Member::paths;
    if (name == "verifyTeamPaths") return Member::verifyTeamPaths;
    if (name == "bundleId") return Member::bundleId;
    if (name == "appName") return Member::appName;
    if (name == "appPath") return Member::appPath;
    if (name == "uid") return Member::uid;
    return Member::ignored;
  }

  std::vector<std::string>& list() { return member_ == Member::paths ? out_.paths : out_.verifyTeamPaths; }

  std::string* topText() {
    switch (member_) {
      case Member::bundleId: return &out_.bundleId;
      case Member::appName: return &out_.appName;
      case Member::appPath: return &out_.appPath;
      default: return nullptr;
    }
  }

  // The flag of the member now being read; a scratch one for members not named.
  bool& flag() {
    switch (member_) {
      case Member::paths: return paths_;
      case Member::verifyTeamPaths: return verifyTeamPaths_;
      case Member::bundleId: return bundleId_;
      case Member::appName: return appName_;
      case Member::appPath: return appPath_;
      case Member::uid: return uid_;
      case Member::ignored: break;
    }
    return ignored_;
  }

  // A value not of the member's type, at the top or in one of its lists, fails the member.
  void failMember() { flag() = false; }

  bool number(json::Number n) {
    if (nesting_.skipping()) return true;
    if (nesting_.depth() == kTop && member_ == Member::uid) {
      auto uid = json::wholeUnsigned(n, 4294967295u);
      uid_ = uid.has_value();
      if (uid) out_.uid = static_cast<std::uint32_t>(*uid);
      return true;
    }
    return other();
  }

  // A value that is not of its member's type.
  bool other() {
    if (nesting_.skipping()) return true;
    if (nesting_.depth() == 0) return false;  // the text is not an object
    failMember();
    return true;
  }

  QuarantineRequest& out_;
  json::Nesting nesting_;
  Member member_ = Member::ignored;
  bool paths_ = false, verifyTeamPaths_ = false, bundleId_ = false, appName_ = false, appPath_ = false,
       uid_ = false, ignored_ = false;
};

}  // namespace

std::optional<QuarantineRequest> decodeQuarantineRequest(std::string_view payload) {
  if (payload.size() > json::kMaxPayloadBytes) return std::nullopt;
  QuarantineRequest request;
  RequestReader reader(request);
  if (!json::readEvents(payload, reader) || !reader.complete() || request.paths.size() > kMaxQuarantinePaths) {
    return std::nullopt;
  }
  return request;
}

}  // namespace vorn::quarantine
