/*
 * Swaps the installed file factories for a disk or a memory layer and puts the saved ones back on
 * destruction. The free functions reach files through whichever factories are installed when they
 * are called. Each object saves what it found, so nested ones must die in reverse order of their
 * making.
 */
#include "support/file_layers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "io/file_system.h"

namespace qf::test {

namespace {

std::string Backslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string LowerCase(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// The error_code overload does not throw; on failure the result is an empty string.
std::string CurrentFolder() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

}  // namespace

std::string LayerFileBytes(const std::string& path) {
  std::unique_ptr<DataStream> file = OpenFileStream(path, ModeRead);
  if (file->Status != StreamOk) return "";
  std::string bytes(static_cast<size_t>(file->Size()), '\0');
  file->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return file->Status == StreamOk ? bytes : "";
}

void PutLayerFile(const std::string& path, const std::string& bytes) {
  MakePath(DirectoryPart(path));
  std::unique_ptr<DataStream> file = OpenFileStream(path, ModeCreate);
  file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // EXPECT records the failure and lets the calling test go on.
  EXPECT_EQ(file->Status, StreamOk) << "writing " << path;
}

std::vector<std::string> LayerFolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<FileSearch> search = NewFileSearch();
  for (bool more = search->FindFirst(folder + "\\*.*", AttrAnyEntry); more;
       more = search->FindNext()) {
    if (search->Name != "." && search->Name != "..") names.push_back(search->Name);
  }
  search->FindClose();
  return names;
}

// MakePath must follow the install, or the folder would be made in the layer found before.
MemoryFolder::MemoryFolder() : saved_(InstalledFileFactories()), path_("/tmp/work") {
  InstallMemoryFileLayer(files_);
  MakePath(path_);
}

// The body runs before files_ is destroyed, so the factories never outlast the file system behind
// them.
MemoryFolder::~MemoryFolder() { InstallFileFactories(saved_); }

DiskFolder::DiskFolder() : saved_(InstalledFileFactories()) { InstallPlatformFileLayer(); }

DiskFolder::~DiskFolder() { InstallFileFactories(saved_); }

// Exactly one pointer gets set; the other methods choose their branch by disk_ alone.
LayerFolder::LayerFolder(FileLayerKind kind) {
  if (kind == FileLayerKind::Disk) {
    disk_ = std::make_unique<DiskFolder>();
  } else {
    memory_ = std::make_unique<MemoryFolder>();
  }
}

const std::string& LayerFolder::path() const {
  return disk_ != nullptr ? disk_->path() : memory_->path();
}

void LayerFolder::Lay(const std::string& path, const std::string& bytes) const {
  if (disk_ != nullptr) {
    WriteFileBytes(path, bytes);
  } else {
    PutLayerFile(path, bytes);
  }
}

std::string LayerFolder::LaidName(const std::string& name) const {
  return disk_ != nullptr ? name : LowerCase(name);
}

std::string LayerFolder::NewFileName(const std::string& built) const {
  // The test:: is needed: unqualified, the name would find this member and call it without end.
  return disk_ != nullptr ? test::NewFileName(built) : LowerCase(built);
}

std::string FileLayerName(const ::testing::TestParamInfo<FileLayerKind>& info) {
  return info.param == FileLayerKind::Disk ? "Disk" : "Memory";
}

TestFileLayer::TestFileLayer(FileLayerKind kind)
    : saved_(InstalledFileFactories()), savedFolder_(CurrentFolder()) {
  if (kind == FileLayerKind::Disk) {
    disk_ = std::make_unique<TempDir>();
    InstallPlatformFileLayer();
    // A temporary folder /tmp/x becomes D:\tmp\x.
    root_ = "D:" + Backslashes(disk_->path());
  } else {
    memory_ = std::make_unique<MemoryFileSystem>();
    InstallMemoryFileLayer(*memory_);
    root_ = "D:\\tmp\\work";
    MakePath(root_);
  }
}

// Leaves the working folder first, because disk_ is destroyed only after this body.
TestFileLayer::~TestFileLayer() {
  std::error_code error;
  std::filesystem::current_path(savedFolder_, error);
  if (error) ADD_FAILURE() << "cannot return to " << savedFolder_;
  InstallFileFactories(saved_);
}

std::string TestFileLayer::operator/(const std::string& relative) const {
  return root_ + "\\" + Backslashes(relative);
}

// The disk branch changes the process's current folder by its native path, without the drive; the
// memory file system is told its own. A failed ASSERT returns only from here, not from the calling
// test.
void TestFileLayer::EnterRoot() {
  if (disk_ != nullptr) {
    std::error_code error;
    std::filesystem::current_path(disk_->path(), error);
    ASSERT_FALSE(error) << disk_->path();
  } else {
    ASSERT_TRUE(memory_->SetCurrentFolder(root_));
  }
}

void TestFileLayer::Put(const std::string& path, const std::string& bytes) const {
  PutLayerFile(path, bytes);
}

std::string TestFileLayer::Bytes(const std::string& path) const {
  // LayerFileBytes gives "" for an empty file and an unreadable one alike, so this first open
  // tells them apart.
  if (OpenFileStream(path, ModeRead)->Status != StreamOk) return "<missing>";
  return LayerFileBytes(path);
}

std::vector<std::string> TestFileLayer::Names(const std::string& folder) const {
  return LayerFolderNames(folder);
}

}  // namespace qf::test
