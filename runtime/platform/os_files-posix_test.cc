#include "runtime/platform/os_files-posix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace plovrix {
namespace {

// Plays a list of system-call answers, one for each call, and notes where each call began.
class ScriptedCalls {
 public:
  explicit ScriptedCalls(std::vector<CallAnswer> answers) : answers_(std::move(answers)) {}

  CallAnswer transfer(std::size_t done) {
    starts_.push_back(done);
    return next();
  }
  CallAnswer call() {
    starts_.push_back(0);
    return next();
  }
  std::size_t calls() const { return starts_.size(); }
  const std::vector<std::size_t>& starts() const { return starts_; }

 private:
  CallAnswer next() {
    if (starts_.size() > answers_.size()) {
      ADD_FAILURE() << "a call more than scripted";
      return {-1, EIO};
    }
    return answers_[starts_.size() - 1];
  }

  std::vector<CallAnswer> answers_;
  std::vector<std::size_t> starts_;
};

constexpr CallAnswer failed(int error) { return {-1, error}; }

TEST(TransferAll, GoesOnUntilTheBufferIsFullTheEndOrAFailure) {
  const struct {
    const char* name;
    std::vector<CallAnswer> answers;
    TransferResult expected;
    std::vector<std::size_t> starts;
  } cases[] = {
      {"a full transfer is one call", {{55}}, {55}, {0}},
      {"short reads inside the file go on", {{20}, {1}, {34}}, {55}, {0, 20, 21}},
      {"the end of the file after some bytes", {{20}, {0}}, {20}, {0, 20}},
      {"at the end of the file", {{0}}, {0}, {0}},
      {"interrupted before any byte, then whole", {failed(EINTR), {55}}, {55}, {0, 0}},
      {"a signal after some bytes, then the rest", {{30}, failed(EINTR), {25}}, {55}, {0, 30, 30}},
      {"a failure after some bytes keeps the count",
       {{30}, failed(EIO)},
       {30, OsFailure::kIoError},
       {0, 30}},
      {"a full disk", {{10}, failed(ENOSPC)}, {10, OsFailure::kNoSpace}, {0, 10}},
      {"a failure that names no reason", {failed(0)}, {0, OsFailure::kOther}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCalls calls(c.answers);
    const TransferResult result =
        transfer_all(55, [&](std::size_t done) { return calls.transfer(done); });
    EXPECT_EQ(c.expected.count, result.count);
    EXPECT_EQ(c.expected.failure, result.failure);
    EXPECT_EQ(c.starts, calls.starts());
  }
}

TEST(TransferAll, NothingToMoveMakesNoCall) {
  ScriptedCalls calls({});
  EXPECT_EQ(0u, transfer_all(0, [&](std::size_t done) { return calls.transfer(done); }).count);
  EXPECT_EQ(0u, calls.calls());
}

TEST(SyncOutcome, InterruptedSyncsAreMadeAgain) {
  const struct {
    const char* name;
    std::vector<CallAnswer> answers;
    OsFailure expected;
  } cases[] = {
      {"synced", {{0}}, OsFailure::kNone},
      {"interrupted twice, then synced", {failed(EINTR), failed(EINTR), {0}}, OsFailure::kNone},
      {"interrupted, then a device failure", {failed(EINTR), failed(EIO)}, OsFailure::kIoError},
      {"a pipe or device keeps nothing", {failed(EINVAL)}, OsFailure::kCannotSync},
      {"a failure that names no reason", {failed(0)}, OsFailure::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCalls calls(c.answers);
    EXPECT_EQ(c.expected, sync_outcome([&] { return calls.call(); }));
    EXPECT_EQ(c.answers.size(), calls.calls());
  }
}

TEST(CloseOutcome, AnInterruptedCloseHasClosed) {
  EXPECT_EQ(OsFailure::kNone, close_outcome({0}));
  EXPECT_EQ(OsFailure::kNone, close_outcome(failed(EINTR)));
  EXPECT_EQ(OsFailure::kIoError, close_outcome(failed(EIO)));
  EXPECT_EQ(OsFailure::kNoSpace, close_outcome(failed(EDQUOT)));
  EXPECT_EQ(OsFailure::kOther, close_outcome(failed(0)));
}

}  // namespace
}  // namespace plovrix
