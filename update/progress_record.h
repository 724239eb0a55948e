// A download progress record ("name,md5|name,md5...") kept in the key-value store in
// segments, so that recording one more bundle rewrites a bounded amount, not the whole record.
#pragma once

#include <string>
#include <unordered_map>

namespace skald {

// Segment 0 lives under the record's own key, as readers of that key expect; later segments
// under key + "_1", key + "_2", ... Each holds at most kEntriesPerSegment entries.
class ProgressRecord {
 public:
  static constexpr int kEntriesPerSegment = 64;

  explicit ProgressRecord(std::string key) : key_(std::move(key)) {}

  // Reads every segment; the whole record joined by "|".
  const std::string& Load();
  const std::string& text() const { return text_; }
  // Appends "name,md5" in memory; Flush stores it. A segment that fills up is handed to the
  // store at once but saved only by the next Flush (a save is a disk flush).
  void Append(const std::string& name, const std::string& md5);
  // Writes the changed segment and saves the store; false when the store could not save.
  bool Flush();
  // Entries not yet saved.
  bool dirty() const { return dirty_ || unsaved_; }
  // Empties the record: segment 0 set to "", later segments deleted. With `remove`, segment 0
  // is deleted too. Does not save.
  void Clear(bool remove = false);

  // Total bytes handed to the store by this process, for measurements.
  static uint64_t bytesWritten();

 private:
  std::string SegmentKey(int index) const;
  // Hands the last segment to the store, unsaved.
  void WriteSegment();

  std::string key_;
  std::string text_;     // the whole record
  std::string segment_;  // the last segment
  int segmentIndex_ = 0;
  int segmentEntries_ = 0;
  bool dirty_ = false;    // the last segment differs from what the store holds
  bool unsaved_ = false;  // the store holds segments it has not saved
};

}  // namespace skald
