/*
 * Checks the asset view against a fake store holding three files and three directories, one of
 * them empty. The fixture builds a fresh store and view before each test; the tests then go
 * through Open and examine the File or error that comes back. They cover file metadata and
 * seeking, directory listing in portions, the split between missing names and other failures, and
 * a prefixed view.
 */
#include "pkg/platform/http/fs.h"

#include <gtest/gtest.h>

#include "pkg/platform/http/fakestore_test.h"

namespace korvane::platform::http {
namespace {

const Time kModTime = std::chrono::system_clock::from_time_t(1700000000);

class AssetFSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.files = {{"css/style.css", "body{}"}, {"css/a.css", "p{}"}, {"index.html", "<html>"}};
    store.dirs = {{"", {"css", "index.html", "img"}}, {"css", {"style.css", "a.css"}}, {"img", {}}};
    fs = NewAssetFS(store.Asset(), store.AssetDir(), "", kModTime);
  }
  // Declared before fs so that it is destroyed after the view whose lookup functions came from it.
  FakeStore store;
  std::shared_ptr<FileSystem> fs;
};

TEST_F(AssetFSTest, FileHasNameSizeModeTimeAndSeekableContent) {
  auto f = fs->Open("/css/style.css");
  ASSERT_TRUE(f) << f.error().message();
  auto info = (*f)->Stat();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Name, "style.css");
  EXPECT_EQ(info->Size, 6);
  EXPECT_EQ(info->Mode, 0644u);
  EXPECT_FALSE(info->IsDir);
  EXPECT_EQ(info->ModTime, kModTime);
  auto all = ReadAll(**f);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, "body{}");
  // The content has 6 bytes, so two before the end is offset 4, leaving "{}".
  ASSERT_EQ(*(*f)->Seek(-2, Whence::End), 4);
  EXPECT_EQ(*ReadAll(**f), "{}");
  ASSERT_EQ(*(*f)->Seek(1, Whence::Start), 1);
  ASSERT_EQ(*(*f)->Seek(2, Whence::Current), 3);
  EXPECT_EQ(*ReadAll(**f), "y{}");
  EXPECT_FALSE((*f)->Seek(-1, Whence::Start));
  auto entries = (*f)->Readdir(0);
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error().message(), "not a directory");
}

TEST_F(AssetFSTest, DirectoryEntriesAreFlaggedByTheStore) {
  auto f = fs->Open("/");
  ASSERT_TRUE(f);
  auto info = (*f)->Stat();
  EXPECT_TRUE(info->IsDir);
  EXPECT_EQ(info->Mode, 0644u | kModeDir);
  EXPECT_EQ(info->ModTime, Time{});
  auto entries = (*f)->Readdir(-1);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].Name, "css");
  EXPECT_TRUE((*entries)[0].IsDir);
  EXPECT_FALSE((*entries)[1].IsDir);
  EXPECT_TRUE((*entries)[2].IsDir) << "an empty directory is still a directory";

  auto css = fs->Open("/css");
  ASSERT_TRUE(css);
  EXPECT_EQ((*css)->Stat()->Name, "css");
  auto first = (*css)->Readdir(1);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_FALSE((*first)[0].IsDir);
  // Five are asked for but one is left, so a short list comes back; the end is reported by the
  // next call.
  EXPECT_EQ((*(*css)->Readdir(5)).size(), 1u);
  auto end = (*css)->Readdir(1);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), ErrEOF);
}

TEST_F(AssetFSTest, MissingNamesDoNotExistOtherFailuresPassThrough) {
  struct Case {
    const char* path;
    bool notExist;
  };
  const Case cases[] = {
      {"/css/missing.css", true},
      {"/api", true},
      {"/css/style.css/x", true},
      {"/broken.css", false},
  };
  // Set after the view was built, so the lookups must consult the store at call time for the last
  // case to hold.
  store.broken = "broken.css";
  for (const auto& c : cases) {
    auto f = fs->Open(c.path);
    ASSERT_FALSE(f) << c.path;
    EXPECT_EQ(IsNotExist(f.error()), c.notExist) << c.path << ": " << f.error().message();
  }
  // Wrapping around ErrNotExist must not alter the store's own text.
  EXPECT_EQ(fs->Open("/api").error().message(), "Asset api not found");
}

TEST_F(AssetFSTest, PrefixIsJoinedBeforeLookup) {
  auto sub = NewAssetFS(store.Asset(), store.AssetDir(), "css", kModTime);
  auto f = sub->Open("/style.css");
  ASSERT_TRUE(f);
  EXPECT_EQ(*ReadAll(**f), "body{}");
}

}  // namespace
}  // namespace korvane::platform::http
