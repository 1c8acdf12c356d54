#pragma once

// The alpha table: int keys (instance identifiers, non-negative) to double values, in `capacity`
// buckets (key k lives in bucket k mod capacity). Capacity is not a limit on the entries. Storage is
// allocated only for buckets in use, so a table of ten million buckets costs nothing until used;
// insert, remove and lookup cost O(1) plus the length of one bucket, and clear() costs time
// proportional to the used buckets.
template <typename Key, typename Value>
class HashTable;
