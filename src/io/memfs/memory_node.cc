/*
 * Keeps a folder's entries in a map whose key pairs the lower-case name with the actual spelling,
 * so one lookup can be exact and another can ignore case. AddEntry and RemoveEntry change the map
 * and the folder's time together, and rely on their callers to have looked the name up before.
 */
#include "io/memfs/memory_node.h"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "io/path_text.h"

namespace qf {

namespace {

using EntryView = std::pair<std::string_view, std::string_view>;

}  // namespace

MemoryNode* ExactEntry(const MemoryNode& folder, const std::string& name) {
  const std::string lower = LowerAsciiText(name);
  auto found = folder.Entries.find(EntryView{lower, name});
  return found == folder.Entries.end() ? nullptr : found->second.get();
}

MemoryNode* EntryOfName(const MemoryNode& folder, const std::string& name) {
  const std::string lower = LowerAsciiText(name);
  auto found = folder.Entries.find(EntryView{lower, name});
  if (found != folder.Entries.end()) return found->second.get();
  // The empty spelling sorts before every other, so this lands on the first entry with that
  // lower-case name, if there is one.
  found = folder.Entries.lower_bound(EntryView{lower, std::string_view()});
  return found != folder.Entries.end() && found->first.first == lower ? found->second.get()
                                                                      : nullptr;
}

void AddEntry(MemoryNode& folder, std::shared_ptr<MemoryNode> node, int64_t now) {
  // The link upward is weak because the parent owns the child; two strong links would keep both
  // alive for good.
  if (node->IsFolder) node->Parent = folder.weak_from_this();
  std::string name = node->Name;
  // An entry already under this key would stay and the new node be dropped, so callers look first.
  folder.Entries.emplace(MemoryNode::EntryKey{LowerAsciiText(name), std::move(name)},
                         std::move(node));
  folder.Modified = now;
}

std::shared_ptr<MemoryNode> RemoveEntry(MemoryNode& folder, const MemoryNode& node, int64_t now) {
  const std::string lower = LowerAsciiText(node.Name);
  // The node must be an entry of this folder under its present name, as the iterator is used
  // directly.
  auto found = folder.Entries.find(EntryView{lower, node.Name});
  std::shared_ptr<MemoryNode> removed = std::move(found->second);
  folder.Entries.erase(found);
  folder.Modified = now;
  return removed;
}

int64_t MemoryClockNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace qf
