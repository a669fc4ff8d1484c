// The replies of listing, restoring and deleting: exact texts and the fixed encode-failure text.

#include "quarantine/list_restore_delete_replies.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::quarantine {
namespace {

// Checks the JSON text that SystemQuarantine::encode writes for list, restore and delete replies.
// Members come in a fixed order, lists are written even when empty, and the error member appears
// only when it is set. A reply holding text that is not valid UTF-8 encodes to the fixed text
// below instead of to partial JSON.
constexpr const char* kEncodeFailed = R"({"error":"encode failed"})";

TEST(QuarantineReplies, ListRecordsInDeclaredOrder) {
  QuarantineListResponse response;
  EXPECT_EQ(SystemQuarantine::encode(response), R"({"records":[]})");
  // Records are initialised in order as directory, createdAt, appName, appBundleId, moved count
  // and failed count, and encode keeps them in the given order.
  response.records = {{"/Q/2-B", "2024-03-01T00:00:00Z", "示例 App", "com.example.app", 3, 0},
                      {"/Q/1-A", "2024-01-02T00:00:00Z", "", "", 0, 12}};
  EXPECT_EQ(SystemQuarantine::encode(response),
            R"({"records":[{"directory":"/Q/2-B","createdAt":"2024-03-01T00:00:00Z","appName":"示例 App",)"
            R"("appBundleId":"com.example.app","movedCount":3,"failedCount":0},)"
            R"({"directory":"/Q/1-A","createdAt":"2024-01-02T00:00:00Z","appName":"","appBundleId":"",)"
            R"("movedCount":0,"failedCount":12}]})");
  EXPECT_EQ(SystemQuarantine::encode(QuarantineListResponse{{}, "无法读取隔离目录"}),
            R"({"records":[],"error":"无法读取隔离目录"})");
}

TEST(QuarantineReplies, RestoreListsAlwaysWritten) {
  EXPECT_EQ(SystemQuarantine::encode(QuarantineRestoreResponse{}), R"({"restored":[],"failed":[]})");
  EXPECT_EQ(SystemQuarantine::encode(QuarantineRestoreResponse{{}, {}, "无效的隔离目录"}),
            R"({"restored":[],"failed":[],"error":"无效的隔离目录"})");
  // Initialised in order as restored paths, failed path-reason pairs, then the error.
  EXPECT_EQ(SystemQuarantine::encode(QuarantineRestoreResponse{
                {"/Library/Caches/a", "/Library/Logs/b"}, {{"/Library/Caches/c", "目标已存在，未覆盖"}}, {}}),
            R"({"restored":["/Library/Caches/a","/Library/Logs/b"],)"
            R"("failed":[{"path":"/Library/Caches/c","reason":"目标已存在，未覆盖"}]})");
}

TEST(QuarantineReplies, DeleteFlagAndError) {
  // An empty error is left out, leaving only the flag.
  EXPECT_EQ(SystemQuarantine::encode(QuarantineDeleteResponse{true, {}}), R"({"deleted":true})");
  EXPECT_EQ(SystemQuarantine::encode(QuarantineDeleteResponse{false, "隔离目录不存在"}),
            R"({"deleted":false,"error":"隔离目录不存在"})");
}

TEST(QuarantineReplies, UnencodableRepliesGiveTheFixedText) {
  // \xC3 starts a two-byte UTF-8 sequence with nothing after it, so the text is invalid.
  const std::string broken = "/Library/Caches/\xC3";
  // A broken text anywhere, whether in a record, a list entry or the error, turns the whole reply
  // into the fixed text.
  EXPECT_EQ(SystemQuarantine::encode(QuarantineListResponse{{{broken, "", "", "", 0, 0}}, {}}), kEncodeFailed);
  EXPECT_EQ(SystemQuarantine::encode(QuarantineRestoreResponse{{broken}, {}, {}}), kEncodeFailed);
  EXPECT_EQ(SystemQuarantine::encode(QuarantineRestoreResponse{{}, {{"/a", broken}}, {}}), kEncodeFailed);
  EXPECT_EQ(SystemQuarantine::encode(QuarantineDeleteResponse{false, broken}), kEncodeFailed);
}

}  // namespace
}  // namespace vorn::quarantine
