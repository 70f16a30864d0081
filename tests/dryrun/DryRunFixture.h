#pragma once
// A fresh demo working folder for node DEMO, named by the environment as a
// host names it, and what the tests read of it.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Environment.h"
#include "tests/support/TempFolder.h"

namespace lis::test {

class DryRunFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Every table of the database, each row as the quoted values of its
  // columns (quote(), so a type change shows), in table order.
  std::string Dump() const;
  // Every file of the working folder but the database's own, with its bytes.
  std::map<std::string, std::string> Files() const;
  std::vector<std::string> Rows(const std::string& sql) const;
  void Exec(const std::string& sql) const;

  std::string Folder() const { return folder_->path().string(); }
  std::string DatabaseFile() const;

  std::optional<testing::TempFolder> folder_;
  std::optional<testing::ScopedEnvironment> appPath_, node_, systemDir_;
};

}  // namespace lis::test
