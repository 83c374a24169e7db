// Which thread is the main one: each thread keeps its answer, and a child of
// fork() made from another thread, whose one thread is then its main thread,
// does not keep the parent's answer.
#include "QuorvelAds/platform/MainThread.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace QuorvelAds {
namespace {

TEST(MainThreadTest, TheProcesssFirstThreadAloneIsMainAlsoInAChildForkedFromAnother) {
  EXPECT_TRUE(isMainThread());
  bool mainOnAnotherThread = true;
  int childStatus = -1;
  std::thread([&] {
    mainOnAnotherThread = isMainThread();
    const pid_t child = fork();
    if (child == 0) _exit(isMainThread() ? 0 : 1);
    if (child > 0) waitpid(child, &childStatus, 0);
  }).join();
  EXPECT_FALSE(mainOnAnotherThread);
  ASSERT_TRUE(WIFEXITED(childStatus));
  EXPECT_EQ(WEXITSTATUS(childStatus), 0) << "the child's one thread did not count as its main thread";
  EXPECT_TRUE(isMainThread());
}

}  // namespace
}  // namespace QuorvelAds
