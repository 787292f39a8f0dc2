#include "render/inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "art/picture.h"
#include "base/file_source.h"
#include "render/art_files.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Whether the name ends in dot + ext, ext in lower case, the name in any.
bool EndsWith(std::string_view name, std::string_view dot, std::string_view ext) {
  size_t n = dot.size() + ext.size();
  if (name.size() <= n) return false;
  std::string_view end = name.substr(name.size() - n);
  auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
  for (size_t i = 0; i < n; ++i)
    if (lower(end[i]) != (i < dot.size() ? dot[i] : ext[i - dot.size()])) return false;
  return true;
}

}  // namespace

bool LooksLikeArt(std::string_view name) {
  for (std::string_view ext : kArtExtensions)
    if (EndsWith(name, "", ext)) return true;
  for (const std::string& ext : PictureExtensions())
    if (EndsWith(name, ".", ext)) return true;
  return false;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Absolute and without dots, and without a trailing slash.
fs::path Plain(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec).lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

fs::path CommonParent(const std::vector<fs::path>& dirs) {
  if (dirs.empty()) return {};
  fs::path common;
  auto first = dirs.front().begin(), end = dirs.front().end();
  for (auto it = first; it != end; ++it) {
    fs::path next = common / *it;
    bool all = std::all_of(dirs.begin(), dirs.end(), [&](const fs::path& d) {
      auto a = d.begin();
      for (auto b = next.begin(); b != next.end(); ++b, ++a)
        if (a == d.end() || *a != *b) return false;
      return true;
    });
    if (!all) break;
    common = next;
  }
  return common;
}

using Inode = std::pair<uint64_t, uint64_t>;

struct Walker {
  const fs::path& outDir;
  const fs::path& common;
  bool everyFile;
  bool haveOutDir;
  Inode outDirInode;
  std::set<Inode> folders;  // every folder taken, so a link to one is not walked again
  InputPlan& plan;
  std::vector<std::pair<fs::path, fs::path>> links = {};  // folder links not yet walked

  void WalkLinks() {
    while (!links.empty()) {
      auto [full, path] = links.front();
      links.erase(links.begin());
      struct stat st;
      if (::stat(full.c_str(), &st) != 0 || !folders.insert({st.st_dev, st.st_ino}).second) {
        ++plan.folderLinks;
        continue;
      }
      Walk(full, path);
    }
  }

  void Walk(const fs::path& dir, const fs::path& shown) {
    // The names and what each is, looked at through the open folder (no
    // path walked again for each); the folder is closed before any folder
    // in it is walked.
    struct Entry {
      std::string name;
      struct stat st;
      bool found, link;
    };
    std::vector<Entry> entries;
    DIR* folder = ::opendir(dir.c_str());
    if (folder == nullptr) {
      plan.unreadable.push_back(shown.string() + ": " + std::generic_category().message(errno));
      return;
    }
    int fd = ::dirfd(folder);
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(folder);
      if (e == nullptr) break;
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      Entry entry{e->d_name, {}, false, false};
      entry.found = ::fstatat(fd, e->d_name, &entry.st, 0) == 0;
      struct stat link;
      if (entry.found && S_ISDIR(entry.st.st_mode))
        entry.link = ::fstatat(fd, e->d_name, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISLNK(link.st_mode);
      entries.push_back(std::move(entry));
    }
    int error = errno;
    ::closedir(folder);
    if (error != 0) {
      plan.unreadable.push_back(shown.string() + ": " + std::generic_category().message(error));
      return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    // The folder's outputs go to one folder: its path worked out once.
    fs::path relative = dir.lexically_relative(common);
    const fs::path outFolder = relative == "." ? outDir : outDir / relative;
    auto under = [](const fs::path& folder) {
      const std::string& f = folder.native();
      return f.empty() || f.back() == '/' ? f : f + "/";
    };
    const std::string dirSlash = under(dir), shownSlash = under(shown), outSlash = under(outFolder);
    for (const Entry& e : entries) {
      const std::string& name = e.name;
      const struct stat& st = e.st;
      if (!e.found) {
        ++plan.notRegular;  // a broken link
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        Inode id{st.st_dev, st.st_ino};
        if (haveOutDir && id == outDirInode) continue;  // the outputs of this run
        if (e.link) {
          // Walked after every real folder: a link to a folder of the tree
          // (or a loop) then finds it taken, and the files keep their own paths.
          links.push_back({dirSlash + name, shownSlash + name});
          continue;
        }
        if (!folders.insert(id).second) continue;  // a bind mount seen twice
        Walk(dirSlash + name, shownSlash + name);
      } else if (!S_ISREG(st.st_mode)) {
        ++plan.notRegular;
      } else if (!everyFile && !LooksLikeArt(name)) {
        ++plan.notArt;
      } else {
        plan.files.push_back({shownSlash + name, outSlash + name, uintmax_t(st.st_size)});
      }
    }
  }
};

// A pack named on the command line is a folder of inputs: its art members,
// folders within it followed, mirrored under the pack's name without its
// extension (PACK.zip/sub/x.ans -> OUT/PACK/sub/x.ans.png).
void WalkPack(const std::string& pack, const std::string& inside, const fs::path& outBase,
              bool everyFile, InputPlan& plan) {
  std::vector<SourceEntry> entries;
  if (!ListFolder(pack + "/" + inside, entries)) {
    plan.unreadable.push_back(pack + (inside.empty() ? "" : "/" + inside) +
                              ": not a pack that can be read");
    return;
  }
  for (const SourceEntry& e : entries) {
    if (e.kind == SourceKind::Folder) {
      WalkPack(pack, inside + e.name + "/", outBase, everyFile, plan);
    } else if (!everyFile && !LooksLikeArt(e.name)) {
      ++plan.notArt;
    } else {
      plan.files.push_back(
          {pack + "/" + inside + e.name, (outBase / (inside + e.name)).string(), 0, false});
    }
  }
}

bool IsPackFile(const std::string& path) {
  struct stat st;
  return IsPackName(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

InputPlan PlanInputs(const std::vector<std::string>& arguments, const std::string& outDir,
                     bool everyFile) {
  InputPlan plan;
  std::vector<fs::path> plain, bases;
  std::vector<bool> folder;
  for (const std::string& a : arguments) {
    plain.push_back(Plain(a));
    folder.push_back(IsDirectory(a));
    bases.push_back(folder.back() ? plain.back() : plain.back().parent_path());
  }
  fs::path common = CommonParent(bases);
  fs::path out(outDir);
  Walker walker{out, common, everyFile, false, {}, {}, plan};
  struct stat st;
  if (::stat(outDir.c_str(), &st) == 0) {
    walker.haveOutDir = true;
    walker.outDirInode = {st.st_dev, st.st_ino};
  }
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (!folder[i] && IsPackFile(arguments[i])) {
      fs::path mirrored = out / plain[i].lexically_relative(common);
      std::string name = mirrored.filename().string();
      for (std::string_view ext : {".tar.gz", ".tar.bz2", ".tar.xz"}) {
        if (name.size() > ext.size() &&
            name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
          name.resize(name.size() - ext.size() + 4);  // the compression goes, .tar with the rest
      }
      mirrored.replace_filename(fs::path(name).stem());
      WalkPack(arguments[i], "", mirrored, everyFile, plan);
      continue;
    }
    if (!folder[i]) {
      // A file named on the command line is taken whatever it is.
      bool regular = ::stat(arguments[i].c_str(), &st) == 0 && S_ISREG(st.st_mode);
      plan.files.push_back({arguments[i], (out / plain[i].lexically_relative(common)).string(),
                            regular ? uintmax_t(st.st_size) : 0, regular});
      continue;
    }
    if (::stat(arguments[i].c_str(), &st) == 0 &&
        !walker.folders.insert({st.st_dev, st.st_ino}).second)
      continue;  // the same folder named twice
    fs::path shown(arguments[i]);
    if (!shown.has_filename() && shown.has_parent_path()) shown = shown.parent_path();
    walker.Walk(plain[i], shown);
  }
  walker.WalkLinks();
  // The same file named twice (or inside a folder also named) is rendered once.
  std::set<std::string> seen;
  plan.files.erase(
      std::remove_if(plan.files.begin(), plan.files.end(),
                     [&](const BatchInput& f) { return !seen.insert(f.output).second; }),
      plan.files.end());
  return plan;
}

void InputGuard::Add(const std::string& input) {
  struct stat st;
  std::error_code ec;
  // A file that is no link, named plainly, is where its folder is: the
  // folder's resolved path is worked out once for all of its files (a
  // folder of thousands would otherwise resolve every part of its path
  // for each, before any thread starts).
  size_t slash = input.rfind('/');
  std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  if (::lstat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !name.empty() && name != "." &&
      name != "..") {
    std::string folder = slash == std::string::npos ? "." : input.substr(0, slash + 1);
    auto known = canonicalFolders_.find(folder);
    if (known == canonicalFolders_.end()) {
      fs::path resolved = fs::canonical(folder, ec);
      known = canonicalFolders_.emplace(folder, ec ? std::string() : resolved.string()).first;
    }
    byInode_.emplace(std::pair<uint64_t, uint64_t>{st.st_dev, st.st_ino}, input);
    if (!known->second.empty())
      byCanonicalPath_.emplace((fs::path(known->second) / name).string(), input);
    return;
  }
  if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  byInode_.emplace(std::pair<uint64_t, uint64_t>{st.st_dev, st.st_ino}, input);
  fs::path canonical = fs::canonical(input, ec);
  if (!ec) byCanonicalPath_.emplace(canonical.string(), input);
}

std::string InputGuard::Overwrites(const std::string& output) const {
  // Nothing there: no input either (each was a file when added). The common
  // case, a new output, so it costs one look into the output folder, which
  // other threads are busy adding to.
  struct stat st;
  if (::stat(output.c_str(), &st) != 0 && errno == ENOENT) return "";
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(output, ec);
  if (!ec) {
    auto it = byCanonicalPath_.find(canonical.string());
    if (it != byCanonicalPath_.end()) return it->second;
  }
  if (::stat(output.c_str(), &st) == 0) {
    auto it = byInode_.find({st.st_dev, st.st_ino});
    if (it != byInode_.end()) return it->second;
  }
  return "";
}

}  // namespace qv
