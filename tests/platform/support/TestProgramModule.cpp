// The entry of a test module that TestProgramByDlopen.cpp loads: runs its
// tests as a test program's main would.
#include <gtest/gtest.h>

extern "C" __attribute__((visibility("default"))) int quorvel_test_program_main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
