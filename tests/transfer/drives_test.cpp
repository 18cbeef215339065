// get_local_drives: the root first, then the volumes mounted directly under the mount roots.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "helpers.hpp"
#include "transfer/drives.hpp"

using namespace lf;
using namespace lf::test;

TEST(LocalDrives, RootAloneWithoutMountedVolumes) {
  TempDir media;
  ::mkdir((media / "NOT_A_MOUNT").c_str(), 0755);  // a plain folder is no volume
  auto r = invoke({"get_local_drives", "{}"}, {{"LUMENFOLD_MOUNT_ROOTS", media.path() + ":/nonexistent/root"}});
  const std::vector<std::string> root_only{R"j([{"name":"Root (/)","path":"/"}])j"};
  EXPECT_EQ(answers(r), root_only) << r.out;
}

TEST(LocalDrives, MountedVolumesUnderEachRoot) {
  TempDir media, run_media;
  const std::string card = media / "CARD", spaced = run_media / "My Card", deeper = media / "CARD2";
  for (const auto& d : {card, spaced, deeper}) ::mkdir(d.c_str(), 0755);
  ::mkdir((deeper + "/inner").c_str(), 0755);
  if (::mount("tmpfs", card.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "mounting needs privileges";
  ::mount("tmpfs", spaced.c_str(), "tmpfs", 0, "size=1m");
  ::mount("tmpfs", (deeper + "/inner").c_str(), "tmpfs", 0, "size=1m");  // not directly under a root
  auto r = invoke({"get_local_drives", "{}"},
                  {{"LUMENFOLD_MOUNT_ROOTS", media.path() + "/:" + run_media.path()}});
  ::umount(card.c_str());
  ::umount(spaced.c_str());
  ::umount((deeper + "/inner").c_str());
  Json expected = Json::array({{{"name", "Root (/)"}, {"path", "/"}},
                               {{"name", "Volume (CARD)"}, {"path", card}},
                               {{"name", "Volume (My Card)"}, {"path", spaced}}});
  const std::vector<std::string> want{expected.dump()};
  EXPECT_EQ(answers(r), want) << r.out;
}
