#include "approvals/records.h"

#include <limits>

#include "platform/json.h"
#include "platform/json_write.h"

namespace vorn::approvals {
namespace {

namespace json = platform::json;

// Reads a request from the parser's events, with no value tree: a plan of 500 entries costs far
// less this way. The rules are those of reading the whole object first: a member given twice
// counts as its last value, members not named are skipped at any depth, and a failed member only
// fails the request if no later one of the same name replaces it.
class RequestReader {
 public:
  explicit RequestReader(ApprovalRequest& out) : out_(out) {}

  // Whether every member was there and of its type once the text has been read.
  bool complete() const {
    return planId_ && planKind_ && appPath_ && executor_ && ttlSeconds_ && paths_;
  }

  bool null() { return scalar(Scalar::null, {}); }
  bool boolean(bool) { return scalar(Scalar::other, {}); }
  bool number_integer(std::int64_t n) { return scalar(Scalar::number, json::Number(n)); }
  bool number_unsigned(std::uint64_t n) {
    // An entry's "dev" and "ino", two of every entry's members, take any unsigned number as it is.
    if (!nesting_.skipping() && nesting_.depth() == kEntry &&
        (entryMember_ == EntryMember::dev || entryMember_ == EntryMember::ino)) {
      const bool dev = entryMember_ == EntryMember::dev;
      (dev ? entryDev_ : entryIno_) = n;
      (dev ? dev_ : ino_) = true;
      return true;
    }
    return scalar(Scalar::number, json::Number(n));
  }
  bool number_float(double n, std::string_view) { return scalar(Scalar::number, json::Number(n)); }

  bool string(std::string_view text) {
    if (nesting_.skipping()) return true;
    std::string* target = nullptr;
    bool* has = nullptr;
    if (nesting_.depth() == kTop) {
      target = topText(has);
    } else if (nesting_.depth() == kEntry) {
      target = entryText(has);
    }
    if (target != nullptr) {
      target->assign(text);
      *has = true;
      return true;
    }
    return scalar(Scalar::other, {});
  }

  bool key(std::string_view name) {
    if (nesting_.skipping()) return true;
    if (nesting_.depth() == kTop) topMember_ = topMemberNamed(name);
    if (nesting_.depth() == kEntry) entryMember_ = entryMemberNamed(name);
    return true;
  }

  bool start_object(std::size_t) {
    if (!nesting_.enter()) return false;
    if (nesting_.skipping()) return true;
    if (nesting_.depth() == kTop) return true;
    if (nesting_.depth() == kEntry) {
      // A new entry of the paths array.
      entryDev_.reset();
      entryIno_.reset();
      entryMember_ = EntryMember::ignored;
      path_ = action_ = false;
      dev_ = ino_ = true;
      return true;
    }
    failMember(nesting_.depth() - 1);
    nesting_.skip();
    return true;
  }

  bool start_array(std::size_t) {
    if (!nesting_.enter()) return false;
    if (nesting_.skipping()) return true;
    if (nesting_.depth() == kTop) return false;  // the text is an array, not an object
    if (nesting_.depth() == kPaths && topMember_ == TopMember::paths) {
      out_.paths.clear();
      paths_ = true;
      return true;
    }
    failMember(nesting_.depth() - 1);
    nesting_.skip();
    return true;
  }

  bool end_object() {
    if (!nesting_.skipping() && nesting_.depth() == kEntry) {
      paths_ = paths_ && path_ && action_ && dev_ && ino_;
      if (paths_) out_.paths.add(ApprovalPath{entryPath_, entryAction_, entryDev_, entryIno_});
    }
    nesting_.leave();
    return true;
  }

  bool end_array() {
    nesting_.leave();
    return true;
  }

 private:
  // The depth of the request object, of the paths array, and of one of its entries.
  static constexpr int kTop = 1;
  static constexpr int kPaths = 2;
  static constexpr int kEntry = 3;

  enum class Scalar { null, number, other };
  enum class TopMember { ignored, planId, planKind, appPath, executor, ttlSeconds, paths };
  enum class EntryMember { ignored, path, action, dev, ino };

  static TopMember topMemberNamed(std::string_view name) {
    if (name == "planId") return TopMember::planId;
    if (name == "planKind") return TopMember::planKind;
    if (name == "appPath") return TopMember::appPath;
    if (name == "executor") return TopMember::executor;
    if (name == "ttlSeconds") return TopMember::ttlSeconds;
    if (name == "paths") return TopMember::paths;
    return TopMember::ignored;
  }

  static EntryMember entryMemberNamed(std::string_view name) {
    if (name == "path") return EntryMember::path;
    if (name == "action") return EntryMember::action;
    if (name == "dev") return EntryMember::dev;
    if (name == "ino") return EntryMember::ino;
    return EntryMember::ignored;
  }

  // The text member the string at the current depth goes to, with its flag; null for others.
  std::string* topText(bool*& has) {
    switch (topMember_) {
      case TopMember::planId: return has = &planId_, &out_.planId;
      case TopMember::planKind: return has = &planKind_, &out_.planKind;
      case TopMember::appPath: return has = &appPath_, &out_.appPath;
      case TopMember::executor: return has = &executor_, &out_.executor;
      default: return nullptr;
    }
  }

  std::string* entryText(bool*& has) {
    switch (entryMember_) {
      case EntryMember::path: return has = &path_, &entryPath_;
      case EntryMember::action: return has = &action_, &entryAction_;
      default: return nullptr;
    }
  }

  // The member now being read, in the container at depth `container`, gets a value not of its
  // type (or an unwanted container).
  void failMember(int container) {
    if (container == kTop) {
      switch (topMember_) {
        case TopMember::planId: planId_ = false; break;
        case TopMember::planKind: planKind_ = false; break;
        case TopMember::appPath: appPath_ = false; break;
        case TopMember::executor: executor_ = false; break;
        case TopMember::ttlSeconds: ttlSeconds_ = false; break;
        case TopMember::paths: paths_ = false; break;
        case TopMember::ignored: break;
      }
    } else if (container == kPaths) {
      paths_ = false;  // an entry that is not an object
    } else if (container == kEntry) {
      switch (entryMember_) {
        case EntryMember::path: path_ = false; break;
        case EntryMember::action: action_ = false; break;
        case EntryMember::dev: dev_ = false; break;
        case EntryMember::ino: ino_ = false; break;
        case EntryMember::ignored: break;
      }
    }
  }

  // A value that is not a string, object or array.
  bool scalar(Scalar kind, json::Number number) {
    if (nesting_.skipping()) return true;
    if (nesting_.depth() == 0) return false;  // the text is not an object
    if (nesting_.depth() == kTop && topMember_ == TopMember::ttlSeconds && kind == Scalar::number) {
      auto value = json::wholeSigned(number);
      ttlSeconds_ = value.has_value();
      if (value) out_.ttlSeconds = *value;
      return true;
    }
    if (nesting_.depth() == kEntry && (entryMember_ == EntryMember::dev || entryMember_ == EntryMember::ino)) {
      // Null leaves the member absent.
      std::optional<std::uint64_t>& target = entryMember_ == EntryMember::dev ? entryDev_ : entryIno_;
      bool& has = entryMember_ == EntryMember::dev ? dev_ : ino_;
      target.reset();
      if (kind == Scalar::null) {
        has = true;
      } else if (kind == Scalar::number) {
        target = json::wholeUnsigned(number, std::numeric_limits<std::uint64_t>::max());
        has = target.has_value();
      } else {
        has = false;
      }
      return true;
    }
    failMember(nesting_.depth());
    return true;
  }

  ApprovalRequest& out_;
  json::Nesting nesting_;
  TopMember topMember_ = TopMember::ignored;
  EntryMember entryMember_ = EntryMember::ignored;
  bool planId_ = false, planKind_ = false, appPath_ = false, executor_ = false, ttlSeconds_ = false,
       paths_ = false;
  // The entry being read, added to the list once it closes; its texts are kept here meanwhile, in
  // strings that keep their room from entry to entry. Its dev and ino may be missing.
  std::string entryPath_;
  std::string entryAction_;
  std::optional<std::uint64_t> entryDev_;
  std::optional<std::uint64_t> entryIno_;
  bool path_ = false, action_ = false, dev_ = true, ino_ = true;
};

// Appends one entry of an approval's paths list; false when a text is not UTF-8.
bool appendEntry(std::string& out, const ApprovalPath& entry) {
  out += R"({"path":)";
  if (!json::appendString(out, entry.path)) return false;
  out += R"(,"action":)";
  if (!json::appendString(out, entry.action)) return false;
  if (entry.dev) json::appendNumber(out += R"(,"dev":)", *entry.dev);
  if (entry.ino) json::appendNumber(out += R"(,"ino":)", *entry.ino);
  out += '}';
  return true;
}

}  // namespace

std::optional<ApprovalRequest> readApprovalRequest(std::string_view text) {
  if (text.size() > json::kMaxPayloadBytes) return std::nullopt;
  ApprovalRequest request;
  RequestReader reader(request);
  if (!json::readEvents(text, reader) || !reader.complete()) return std::nullopt;
  return request;
}

std::optional<std::string> writeExecutionApproval(const ExecutionApproval& approval) {
  // Members in declaration order, written straight to text.
  std::string out;
  out.reserve(256 + 128 * approval.paths.size());
  auto text = [&](std::string_view key, std::string_view value) {
    out += key;
    return json::appendString(out, value);
  };
  out += '{';
  if (!text(R"("schema":)", approval.schema) || !text(R"(,"planId":)", approval.planId) ||
      !text(R"(,"planKind":)", approval.planKind) || !text(R"(,"appPath":)", approval.appPath) ||
      !text(R"(,"executor":)", approval.executor)) {
    return std::nullopt;
  }
  json::appendNumber(out += R"(,"approvedAt":)", approval.approvedAt);
  json::appendNumber(out += R"(,"expiresAt":)", approval.expiresAt);
  out += R"(,"paths":[)";
  for (std::size_t i = 0; i < approval.paths.size(); ++i) {
    if (i > 0) out += ',';
    if (!appendEntry(out, approval.paths[i])) return std::nullopt;
  }
  out += "]}";
  return out;
}

std::optional<std::string> writeApprovalResponse(const ApprovalResponse& response) {
  std::string out = response.ok ? R"({"ok":true)" : R"({"ok":false)";
  if (response.path && !json::appendString(out += R"(,"path":)", *response.path)) return std::nullopt;
  if (response.error && !json::appendString(out += R"(,"error":)", *response.error)) return std::nullopt;
  out += '}';
  return out;
}

}  // namespace vorn::approvals
