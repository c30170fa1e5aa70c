#include "msgbase/squish/squish_index_numbers.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "msgbase/squish/squish_format.h"

namespace qf {

namespace {

// Records read per step.
constexpr int32_t ReadChunkRecords = 512;

}  // namespace

void SquishIndexNumbers::Forget() {
  known_ = false;
  lookupsStale_ = false;
  rising_ = true;
  numbers_.clear();
  highest_.clear();
  first_.clear();
}

bool SquishIndexNumbers::Read(DataStream& index, int32_t end) {
  Forget();
  const auto recordBytes = static_cast<int32_t>(SquishIndexRecordSize);
  std::vector<uint8_t> chunk(ReadChunkRecords * SquishIndexRecordSize);
  numbers_.reserve(static_cast<size_t>(std::max<int32_t>(end, 0) / recordBytes));
  for (int32_t start = 0; start + recordBytes <= end;) {
    const int32_t bytes = std::min(end - start, static_cast<int32_t>(chunk.size()));
    index.Seek(start);
    index.Read(chunk.data(), static_cast<uint32_t>(bytes));
    if (index.Status != StreamOk) {
      Forget();
      return false;
    }
    // The chunk holds a whole number of records, so only the last step can end in a partial one:
    // with end 30, the records at 0 and 12 are decoded and the last 6 bytes are left out.
    for (int32_t at = 0; at + recordBytes <= bytes; at += recordBytes) {
      SquishIndexRecord record;
      DecodeIndexRecord(chunk.data() + at, record);
      numbers_.push_back(static_cast<int32_t>(record.MsgUid));
    }
    start += bytes;
  }
  known_ = true;
  Rebuild();
  return true;
}

void SquishIndexNumbers::Take(std::vector<int32_t>&& numbers) {
  Forget();
  numbers_ = std::move(numbers);
  known_ = true;
  Rebuild();
}

void SquishIndexNumbers::Appended(int32_t record, int32_t number) {
  if (!known_) return;
  if (static_cast<size_t>(record) != numbers_.size()) {
    Forget();
    return;
  }
  // Compared before push_back, since afterwards numbers_.back() would be the new number itself.
  const bool stillRising = numbers_.empty() || number > numbers_.back();
  numbers_.push_back(number);
  if (lookupsStale_) return;
  if (rising_) {
    lookupsStale_ = !stillRising;
    return;
  }
  // highest_ is not empty here, as Rebuild leaves rising_ false only for two or more numbers.
  // emplace keeps the earlier record of a repeated number.
  highest_.push_back(std::max(highest_.back(), number));
  first_.emplace(number, record);
}

void SquishIndexNumbers::Replaced(int32_t record, int32_t number) {
  if (!known_) return;
  if (record < 0 || static_cast<size_t>(record) >= numbers_.size()) {
    Forget();
    return;
  }
  if (numbers_[static_cast<size_t>(record)] == number) return;
  numbers_[static_cast<size_t>(record)] = number;
  lookupsStale_ = true;
}

void SquishIndexNumbers::Removed(int32_t record) {
  if (!known_) return;
  if (record < 0 || static_cast<size_t>(record) >= numbers_.size()) {
    Forget();
    return;
  }
  numbers_.erase(numbers_.begin() + record);
  if (!rising_) lookupsStale_ = true;
}

void SquishIndexNumbers::Rebuild() {
  lookupsStale_ = false;
  highest_.clear();
  first_.clear();
  // greater_equal makes equal neighbours count as not rising. For 3, 7, 5 highest_ becomes 3, 7,
  // 7, so FindAtOrAfter(5) gives record 1, while Find(5) gives record 2 from first_.
  rising_ = std::adjacent_find(numbers_.begin(), numbers_.end(), std::greater_equal<>()) ==
            numbers_.end();
  if (rising_) return;
  highest_.reserve(numbers_.size());
  first_.reserve(numbers_.size());
  for (size_t at = 0; at < numbers_.size(); ++at) {
    const int32_t number = numbers_[at];
    highest_.push_back(highest_.empty() ? number : std::max(highest_.back(), number));
    first_.emplace(number, static_cast<int32_t>(at));
  }
}

int32_t SquishIndexNumbers::Find(int32_t number) {
  if (lookupsStale_) Rebuild();
  if (rising_) {
    const auto found = std::lower_bound(numbers_.begin(), numbers_.end(), number);
    if (found == numbers_.end() || *found != number) return -1;
    return static_cast<int32_t>(found - numbers_.begin());
  }
  const auto found = first_.find(number);
  return found == first_.end() ? -1 : found->second;
}

int32_t SquishIndexNumbers::FindAtOrAfter(int32_t number) {
  if (lookupsStale_) Rebuild();
  const std::vector<int32_t>& rising = rising_ ? numbers_ : highest_;
  const auto found = std::lower_bound(rising.begin(), rising.end(), number);
  return found == rising.end() ? -1 : static_cast<int32_t>(found - rising.begin());
}

}  // namespace qf
