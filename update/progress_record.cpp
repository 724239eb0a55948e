// Segmented progress records in the key-value store.
#include "update/progress_record.h"

#include "engine/player_prefs.h"
#include "util/text.h"

namespace skald {
namespace {
// Keeps a growing text record in numbered segments of the key-value store. Load rebuilds the full
// text and leaves the last segment open; Append extends both in memory, and Flush writes the open
// segment and saves. Two flags track the way to disk: dirty_ until the store has the segment, then
// unsaved_ until the save. Load has to come before Append on an existing record, or the first
// write replaces segment 0.
uint64_t g_bytes_written = 0;
}

uint64_t ProgressRecord::bytesWritten() {
  return g_bytes_written;
}

std::string ProgressRecord::SegmentKey(int index) const {
  return index == 0 ? key_ : key_ + "_" + std::to_string(index);
}

const std::string& ProgressRecord::Load() {
  text_.clear();
  segment_.clear();
  segmentIndex_ = 0;
  segmentEntries_ = 0;
  dirty_ = false;
  for (int i = 0;; ++i) {
    std::string key = SegmentKey(i);
    // Segment 0 may be missing and then reads as empty; after it, the first missing key ends the
    // record, so segment numbers must have no gaps.
    if (i > 0 && !engine::PlayerPrefs::HasKey(key)) break;
    std::string part = engine::PlayerPrefs::GetString(key, "");
    if (!part.empty()) {
      if (!text_.empty()) text_ += "|";
      text_ += part;
    }
    segment_ = part;
    segmentIndex_ = i;
    segmentEntries_ = 0;
    for (const std::string& p : text::Split(part, "|")) segmentEntries_ += !p.empty();
  }
  return text_;
}

void ProgressRecord::Append(const std::string& name, const std::string& md5) {
  std::string entry = name + "," + md5;
  // With 64 entries per segment, the 65th append opens segment 1 under key_ + "_1". A full segment
  // that was loaded or flushed is not dirty and is not written again.
  if (segmentEntries_ >= kEntriesPerSegment) {
    // The full segment goes to the store as it is; the next Flush saves it with the rest.
    if (dirty_) WriteSegment();
    ++segmentIndex_;
    segment_.clear();
    segmentEntries_ = 0;
  }
  if (!text_.empty()) text_ += "|";
  text_ += entry;
  if (!segment_.empty()) segment_ += "|";
  segment_ += entry;
  ++segmentEntries_;
  dirty_ = true;
}

void ProgressRecord::WriteSegment() {
  engine::PlayerPrefs::SetString(SegmentKey(segmentIndex_), segment_);
  g_bytes_written += segment_.size();
  dirty_ = false;
  unsaved_ = true;
}

bool ProgressRecord::Flush() {
  if (dirty_) WriteSegment();
  // Nothing changed since the last save, so the costly disk flush is skipped.
  if (!unsaved_) return true;
  unsaved_ = false;
  return engine::PlayerPrefs::Save();
}

void ProgressRecord::Clear(bool remove) {
  // Goes upwards and stops at the first missing key, which relies on the same gapless numbering as
  // Load.
  for (int i = 1; engine::PlayerPrefs::HasKey(SegmentKey(i)); ++i) {
    engine::PlayerPrefs::DeleteKey(SegmentKey(i));
  }
  if (remove) {
    engine::PlayerPrefs::DeleteKey(key_);
  } else {
    engine::PlayerPrefs::SetString(key_, "");
  }
  text_.clear();
  segment_.clear();
  segmentIndex_ = 0;
  segmentEntries_ = 0;
  dirty_ = false;
  unsaved_ = false;
}

}  // namespace skald
