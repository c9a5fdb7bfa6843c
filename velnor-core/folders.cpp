#include "velnor-core/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "velnor-core/startup_failure.h"

namespace velnor {
namespace {

std::mutex root_mu;
std::string root_override;

std::string Join(const std::string& a, const char* b) {
  return (std::filesystem::path(a) / b).lexically_normal().string();
}

std::string DefaultRoot() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return Join(xdg, "Velnor");
  const char* home = std::getenv("HOME");
  std::string base;
  if (home && *home) {
    base = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    base = pw->pw_dir;
  } else {
    base = "/";
  }
  return Join(Join(Join(base, ".local"), "share"), "Velnor");
}

}  // namespace

void SetApplicationRootDir(const std::string& path) {
  std::lock_guard lock(root_mu);
  root_override = path.empty() ? std::string() : std::filesystem::path(path).lexically_normal().string();
}

std::string GetApplicationRootDir() {
  {
    std::lock_guard lock(root_mu);
    if (!root_override.empty()) return root_override;
  }
  return DefaultRoot();
}

std::string MakeDir(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) ExitOnStartupFailure("mkdir " + path + ": " + ec.message());
  return path;
}

std::string GetApplicationDir() { return MakeDir(Join(GetApplicationRootDir(), "Core Services")); }
std::string GetLibDir() { return MakeDir(Join(GetApplicationDir(), "lib")); }
std::string GetWorkDir() { return MakeDir(Join(GetApplicationDir(), "var")); }
std::string GetLogDir() { return MakeDir(Join(GetWorkDir(), "log")); }

std::string TryGetLogDir() {
  std::string dir = Join(Join(Join(GetApplicationRootDir(), "Core Services"), "var"), "log");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace velnor
