// A chain of folders nested deeper than a path can name (PATH_MAX) or a recursion can
// walk: made, written into and removed name by name through descriptors, as no path
// reaches its bottom.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace postwren::test_support {

class NestedFolders {
 public:
  // `depth` folders named `name`, each inside the one before, the first in `root`.
  NestedFolders(std::filesystem::path root, std::size_t depth, std::string name = "d")
      : root_(std::move(root)), depth_(depth), name_(std::move(name)) {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t level = 1; fd >= 0 && level <= depth_; ++level) {
      ::mkdirat(fd, name_.c_str(), 0755);
      fd = step(fd, name_.c_str());
    }
    made_ = fd >= 0;
    if (fd >= 0) ::close(fd);
  }
  ~NestedFolders() {
    int fd = at(depth_);
    for (std::size_t level = depth_; fd >= 0 && level > 0; --level) {
      remove_files(fd);
      fd = step(fd, "..");
      if (fd >= 0) ::unlinkat(fd, name_.c_str(), AT_REMOVEDIR);
    }
    if (fd >= 0) ::close(fd);
  }
  NestedFolders(const NestedFolders&) = delete;
  NestedFolders& operator=(const NestedFolders&) = delete;

  bool made() const { return made_; }

  // The path of `file` in the folder `level` deep (0: the root) relative to the root.
  std::string relative(std::size_t level, std::string_view file) const {
    std::string path;
    for (std::size_t i = 0; i < level; ++i) path += name_ + "/";
    return path + std::string(file);
  }

  // Writes `file` in the folder `level` deep.
  void write(std::size_t level, const std::string& file, const std::string& text) const {
    const int folder = at(level);
    ASSERT_GE(folder, 0) << "level " << level;
    const int fd = ::openat(folder, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close(folder);
    ASSERT_GE(fd, 0) << file;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    ASSERT_TRUE(written) << file;
  }

 private:
  // Opens `name` in the folder open on `fd`, which it closes.
  static int step(int fd, const char* name) {
    const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    return next;
  }

  // The folder `level` deep, opened; -1 when it cannot be reached.
  int at(std::size_t level) const {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; fd >= 0 && i < level; ++i) fd = step(fd, name_.c_str());
    return fd;
  }

  // Removes the entries of the folder open on `fd` that are not folders.
  static void remove_files(int fd) {
    DIR* dir = ::fdopendir(::dup(fd));
    if (!dir) return;
    std::vector<std::string> files;
    while (const dirent* e = ::readdir(dir)) {
      struct stat st;
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) files.push_back(e->d_name);
    }
    ::closedir(dir);
    for (const auto& file : files) ::unlinkat(fd, file.c_str(), 0);
  }

  std::filesystem::path root_;
  std::size_t depth_;
  std::string name_;
  bool made_ = false;
};

}  // namespace postwren::test_support
