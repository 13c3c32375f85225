// Starting the scan driver as a child process of a test, with a temporary folder of the test's own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

// Starts the driver with DriverArgs (after the program's name) and Temp as its temporary folder (TMPDIR),
// its standard output on StdoutFd (-1: /dev/null) and its error output on /dev/null. The child's process
// id; -1, with a test failure, when it could not start.
inline pid_t SpawnScanDriver(const std::vector<std::string>& DriverArgs, const std::filesystem::path& Temp,
                             int StdoutFd = -1) {
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (StdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&Actions, StdoutFd, 1);
  else
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> Env;
  for (char** E = environ; *E != nullptr; ++E)
    if (std::strncmp(*E, "TMPDIR=", 7) != 0) Env.emplace_back(*E);
  Env.push_back("TMPDIR=" + Temp.string());
  std::vector<char*> Envp;
  for (std::string& E : Env) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  std::vector<std::string> Args = {SCRYLINE_SCAN_PROGRAM};
  Args.insert(Args.end(), DriverArgs.begin(), DriverArgs.end());
  std::vector<char*> Argv;
  for (std::string& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  pid_t Child = -1;
  const int Rc = ::posix_spawn(&Child, Argv[0], &Actions, nullptr, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  EXPECT_EQ(Rc, 0) << std::strerror(Rc);
  return Rc == 0 ? Child : -1;
}
