// The message numbers of a .SQI index in file order, held while the area is
// open, so that a lookup by number costs no pass over the index: a walk that
// looks up each message it meets would otherwise read the index once per
// message. The base keeps it equal to the file after each of its own writes
// (its files are held deny-write, so nobody else writes them), or forgets it
// and reads the file again at the next lookup.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "io/data_stream.h"

namespace qf {

class SquishIndexNumbers {
 public:
  bool Known() const { return known_; }
  void Forget();
  // The numbers of the whole records in the first end bytes of the index;
  // false (and nothing known) when the index cannot be read.
  bool Read(DataStream& index, int32_t end);
  // The numbers of all the index's records, in file order, as a pass over
  // the file that read them for another reason found them.
  void Take(std::vector<int32_t>&& numbers);

  // The index as the base just wrote it, by record (not byte) position. A
  // record appended anywhere but at the end leaves nothing known.
  void Appended(int32_t record, int32_t number);
  void Replaced(int32_t record, int32_t number);
  void Removed(int32_t record);

  int32_t NumberAt(int32_t record) const { return numbers_[static_cast<size_t>(record)]; }
  // The first record with the number, or -1.
  int32_t Find(int32_t number);
  // The first record whose number is at least the given one, or -1. A
  // damaged index need not be in order, so this is the first record in file
  // order, as a pass over the file would find it.
  int32_t FindAtOrAfter(int32_t number);

 private:
  // The lookups follow the numbers again after a change they cannot follow.
  void Rebuild();

  bool known_ = false;
  bool lookupsStale_ = false;
  std::vector<int32_t> numbers_;
  // Numbers rising from record to record, as every base we write keeps
  // them: both lookups then halve the numbers themselves, and removing a
  // record keeps them rising. Only a damaged index needs the tables below.
  bool rising_ = true;
  // The highest number of the records up to each one: never falling, so the
  // first record at or after a number is found by halving.
  std::vector<int32_t> highest_;
  std::unordered_map<int32_t, int32_t> first_;
};

}  // namespace qf
