// Code signing and packages: sign after packing works; packing or stripping a signed file
// is refused unless --force. Signed with osslsigncode and a throwaway certificate.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "program_image.h"
#include "table_bytes.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

class SigningTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    keys_ = folder_ / "keys";
    fs::create_directories(keys_);
    const CommandResult made = RunCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                           "-subj", "/CN=launcher-pack tests", "-keyout", (keys_ / "key.pem").string(),
                                           "-out", (keys_ / "cert.pem").string()});
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
  }

  // Signs `input` into `output`; false with the signer's words when it refuses.
  testing::AssertionResult Sign(const std::string& input, const std::string& output) {
    const CommandResult signed_file =
        RunCommand({"osslsigncode", "sign", "-certs", (keys_ / "cert.pem").string(), "-key",
                    (keys_ / "key.pem").string(), "-in", input, "-out", output});
    if (signed_file.exit_code == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << signed_file.Describe();
  }
  CommandResult Verify(const std::string& file) {
    return RunCommand({"osslsigncode", "verify", "-CAfile", (keys_ / "cert.pem").string(), "-in", file});
  }

  std::string Bare() const { return Put("bare.exe", ProgramImage(true)); }

  fs::path keys_;
};

TEST_F(SigningTest, SigningAfterPackingKeepsEveryEntry) {
  const std::string bare = Bare();
  Put("package/start.html", "<!doctype html>");
  // Every code length modulo 8, so that every amount of padding is signed once.
  for (std::size_t length = 1; length <= 8; ++length) {
    SCOPED_TRACE("code length " + std::to_string(length));
    const std::string code(length, 'S');
    ASSERT_EQ(RunTool({"pack", bare, "-o", PathOf("packed.exe"), "--code", code}).exit_code, 0);
    fs::remove(PathOf("launcher.exe"));
    ASSERT_TRUE(Sign(PathOf("packed.exe"), PathOf("launcher.exe")));

    const CommandResult verified = Verify(PathOf("launcher.exe"));
    EXPECT_EQ(verified.exit_code, 0) << verified.Describe();
    const nlohmann::json listed = ListJson(PathOf("launcher.exe"));
    EXPECT_GT(listed["marker"]["k"], 1);
    EXPECT_EQ(listed["signature"]["present"], true);
    EXPECT_EQ(listed["signature"]["table_before_signature"], true);
    ASSERT_EQ(listed["entries"].size(), 1u);
    EXPECT_EQ(listed["entries"][0]["package_code"], code);
    const CommandResult checked = RunTool({"check", PathOf("launcher.exe")});
    EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
  }
}

// Why pack pads: a table that leaves the size off a multiple of 8 is lost in signing.
TEST_F(SigningTest, AnUnpaddedTableIsLostInSigning) {
  const std::string table = test::RawTable(1, test::Entry("info.txt", "PKG-1\r\n"));
  const std::string unpadded = Put("unpadded.exe", ProgramImage(true) + table);
  ASSERT_NE(ReadFile(unpadded).size() % 8, 0u);
  ASSERT_TRUE(Sign(unpadded, PathOf("signed.exe")));
  EXPECT_TRUE(ListJson(PathOf("signed.exe"))["marker"].is_null());
}

TEST_F(SigningTest, PackingOrStrippingASignedFileNeedsForce) {
  const std::string bare = Bare();
  ASSERT_TRUE(Sign(bare, PathOf("signed-bare.exe")));
  ASSERT_EQ(RunTool({"pack", bare, "-o", PathOf("packed.exe"), "--code", "C-1"}).exit_code, 0);
  ASSERT_TRUE(Sign(PathOf("packed.exe"), PathOf("signed-package.exe")));
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"pack a signed launcher", {"pack", PathOf("signed-bare.exe"), "--code", "C-2"}, "lies outside what was signed"},
      {"pack a signed package", {"pack", PathOf("signed-package.exe"), "--code", "C-2"}, "removes the signature"},
      {"strip a signed package", {"strip", PathOf("signed-package.exe")}, "removes the signature"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments = row.arguments;
    arguments.insert(arguments.end(), {"-o", PathOf("out.exe")});
    const CommandResult refused = RunTool(arguments);
    EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
    EXPECT_NE(refused.err.find(row.reason), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("sign after packing"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(PathOf("out.exe")));
  }

  // Forced: after a signature, the table lies outside what was signed.
  ASSERT_EQ(RunTool({"pack", PathOf("signed-bare.exe"), "-o", PathOf("after.exe"), "--code", "C-2", "--force"}).exit_code, 0);
  const nlohmann::json after = ListJson(PathOf("after.exe"));
  EXPECT_EQ(after["signature"]["table_before_signature"], false);
  EXPECT_EQ(after["entries"][0]["package_code"], "C-2");
  // Stripping that table gives the signed launcher back, still signed.
  ASSERT_EQ(RunTool({"strip", PathOf("after.exe"), "-o", PathOf("resigned.exe")}).exit_code, 0);
  EXPECT_EQ(ReadFile(PathOf("resigned.exe")), ReadFile(PathOf("signed-bare.exe")));

  // Forced on a signed package, the signature goes with its table: what is left is the
  // unsigned launcher, and a new table makes the same package as packing that launcher.
  const CommandResult stripped = RunTool({"strip", PathOf("signed-package.exe"), "-o", PathOf("out.exe"), "--force"});
  ASSERT_EQ(stripped.exit_code, 0) << stripped.Describe();
  EXPECT_NE(stripped.out.find("sign it again"), std::string::npos) << stripped.out;
  EXPECT_EQ(ReadFile(PathOf("out.exe")), ReadFile(bare));
  ASSERT_EQ(RunTool({"pack", PathOf("signed-package.exe"), "-o", PathOf("repacked.exe"), "--code", "C-1", "--force"}).exit_code, 0);
  EXPECT_EQ(ReadFile(PathOf("repacked.exe")), ReadFile(PathOf("packed.exe")));
}

// bundle's --force only replaces its targets, so a launcher that pack would take only
// with --force is refused with what bundle can do instead, never with "--force".
TEST_F(SigningTest, BundleOffersOnlyWhatBundleCanDo) {
  const std::string bare = Bare();
  ASSERT_TRUE(Sign(bare, PathOf("signed-bare.exe")));
  ASSERT_EQ(RunTool({"pack", bare, "-o", PathOf("packed.exe"), "--code", "C-1"}).exit_code, 0);
  ASSERT_TRUE(Sign(PathOf("packed.exe"), PathOf("signed-package.exe")));
  Put("damaged.exe", ProgramImage(true) + test::RawTable(1, test::Entry("nul.txt", std::string("\0PKG", 4))));
  Put("pages/start.html", "<!doctype html>");
  struct Row {
    const char* launcher;
    const char* reason;
    const char* remedy;
  };
  const std::vector<Row> rows = {
      {"signed-bare.exe", "lies outside what was signed", "bundle the unsigned launcher and sign"},
      {"signed-package.exe", "removes the signature", "bundle the unsigned launcher and sign"},
      {"damaged.exe", "entry 1 is damaged", "give it a launcher without that table"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.launcher);
    const std::string launcher = ReadFile(PathOf(row.launcher));
    for (const bool force : {false, true}) {
      std::vector<std::string> arguments{"bundle", PathOf("pages"), "-o", PathOf("out"), "--code", "C-2", "--launcher",
                                         PathOf(row.launcher)};
      if (force) arguments.push_back("--force");
      const CommandResult refused = RunTool(arguments);
      EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
      EXPECT_NE(refused.err.find(row.reason), std::string::npos) << refused.err;
      EXPECT_NE(refused.err.find(row.remedy), std::string::npos) << refused.err;
      EXPECT_EQ(refused.err.find("--force"), std::string::npos) << refused.err;
      EXPECT_FALSE(fs::exists(PathOf("out")));
      EXPECT_EQ(ReadFile(PathOf(row.launcher)), launcher);
    }
  }
  const CommandResult help = RunTool({"bundle", "--help"});
  EXPECT_NE(help.out.find("unlike pack's --force, it never takes a signed launcher"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace tool_test
