// A tiny program installed by the restart test: it updates itself through the updater and
// restarts into what it installed.
//   restart_probe update MANIFEST_URL PUBKEY   check, install, restart (the same arguments)
// Every run prints "RUN <version of its tree> <its path>"; its tree is the folder above bin/.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "update/updater.hpp"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  std::ifstream vf(exe.parent_path().parent_path() / "VERSION");
  std::string version;
  std::getline(vf, version);
  std::cout << "RUN " << version << " " << exe.string() << std::endl;
  if (argc != 4 || std::string(argv[1]) != "update") return 64;

  lf::update::UpdaterConfig config;
  config.endpoints = {argv[2]};
  config.pubkey = argv[3];
  lf::update::Updater updater(config, version);
  auto offered = updater.check();
  if (!offered) {
    std::cout << "ERR " << offered.error() << std::endl;
    return 2;
  }
  if (!*offered) {
    std::cout << "UP-TO-DATE" << std::endl;
    return 0;
  }
  if (auto s = updater.download_and_install({}); !s) {
    std::cout << "ERR " << s.error() << std::endl;
    return 3;
  }
  std::cout << "INSTALLED " << (*offered)->version << std::endl;
  auto s = lf::update::restart(std::vector<std::string>(argv, argv + argc));
  std::cout << "ERR " << s.error() << std::endl;
  return 4;
}
