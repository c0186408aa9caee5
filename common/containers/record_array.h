// Growable arrays of fixed-size records kept in one contiguous block.
// Every table of both programs (symbols, macros, MIDI events, pool blocks) is
// one of these: records are copied in and out by value, the block grows by a
// fixed step, shrinks when it falls a step below its capacity and is freed
// when it becomes empty. Allocation failure ends the process (stop 214).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace common {

// Throws run-time stop 214.
[[noreturn]] void RecordArrayOutOfMemory();

template <typename T>
class RecordArray {
    static_assert(std::is_trivially_copyable_v<T>, "records are copied as bytes");

  public:
    explicit RecordArray(std::size_t delta) : delta_(delta == 0 ? 1 : delta) {}
    ~RecordArray() { Release(); }

    RecordArray(const RecordArray&) = delete;
    RecordArray& operator=(const RecordArray&) = delete;
    RecordArray(RecordArray&& other) noexcept { *this = std::move(other); }
    RecordArray& operator=(RecordArray&& other) noexcept {
        if (this != &other) {
            Release();
            items_ = std::exchange(other.items_, nullptr);
            count_ = std::exchange(other.count_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
            delta_ = other.delta_;
        }
        return *this;
    }

    std::size_t Count() const { return count_; }
    std::size_t Capacity() const { return capacity_; }
    std::size_t Delta() const { return delta_; }
    bool Empty() const { return count_ == 0; }

    // Addresses stay valid until the next operation that changes the capacity.
    T* RecordAddress(std::size_t i) { return items_ + i; }
    const T* RecordAddress(std::size_t i) const { return items_ + i; }
    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

    void GetRecord(std::size_t i, T& out) const { std::memcpy(&out, items_ + i, sizeof(T)); }
    void PutRecord(std::size_t i, const T& in) { std::memcpy(items_ + i, &in, sizeof(T)); }

    void InsertAt(std::size_t i, const T& record) {
        // The record may live inside the block that is about to move.
        T copy;
        std::memcpy(&copy, &record, sizeof(T));
        while (count_ >= capacity_) SetCapacity(capacity_ + delta_);
        ++count_;
        if (i + 1 < count_) MoveRecords(i, i + 1, count_ - i - 1);
        PutRecord(i, copy);
    }

    void DeleteAt(std::size_t i) {
        if (i + 1 < count_) MoveRecords(i + 1, i, count_ - i - 1);
        --count_;
        if (count_ == 0 || count_ + delta_ < capacity_) SetCapacity(count_);
    }

    void Append(const T& record) { InsertAt(count_, record); }

    // Drops the records from index n on; the room stays for new ones.
    void Truncate(std::size_t n) {
        if (n < count_) count_ = n;
    }

    // Iteration: a loop started with index 0 visits every record in order and
    // leaves index at 0 when it ends.
    T* Next(std::size_t& index) {
        if (index >= count_) {
            index = 0;
            return nullptr;
        }
        return items_ + index++;
    }

    void Clear() {
        count_ = 0;
        SetCapacity(0);
    }

    void SetCapacity(std::size_t n) {
        if (n < count_) n = count_;
        if (n == capacity_) return;
        if (n == 0) {
            std::free(items_);
            items_ = nullptr;
            capacity_ = 0;
            return;
        }
        if (n > SIZE_MAX / sizeof(T)) RecordArrayOutOfMemory();
        void* block = std::realloc(items_, n * sizeof(T));
        if (block == nullptr) RecordArrayOutOfMemory();
        items_ = static_cast<T*>(block);
        if (n > capacity_) {
            std::memset(static_cast<void*>(items_ + capacity_), 0, (n - capacity_) * sizeof(T));
        }
        capacity_ = n;
    }

    void MoveRecords(std::size_t from, std::size_t to, std::size_t n) {
        std::memmove(static_cast<void*>(items_ + to), items_ + from, n * sizeof(T));
    }

  protected:
    void Release() {
        std::free(items_);
        items_ = nullptr;
        count_ = capacity_ = 0;
    }

  private:
    T* items_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
    std::size_t delta_ = 1;
};

// A RecordArray kept in the order of Compare, a functor returning a negative,
// zero or positive int for (a, b).
template <typename T, typename Compare>
class SortedRecordArray : public RecordArray<T> {
  public:
    explicit SortedRecordArray(std::size_t delta, Compare compare = Compare())
        : RecordArray<T>(delta), compare_(std::move(compare)) {}

    int CompareRecords(const T& a, const T& b) const { return compare_(a, b); }

    // Found: index of an equal record. Not found: where the key belongs.
    // Keys at or past the last record cost one comparison, which makes
    // appending ascending keys cheap.
    bool Search(const T& key, std::size_t& index) const {
        const std::size_t count = this->Count();
        if (count == 0) {
            index = 0;
            return false;
        }
        int c = compare_(key, (*this)[count - 1]);
        if (c >= 0) {
            index = c == 0 ? count - 1 : count;
            return c == 0;
        }
        std::size_t lo = 0, hi = count - 1;
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            c = compare_((*this)[mid], key);
            if (c > 0) {
                hi = mid;
            } else if (c == 0) {
                index = mid;
                return true;
            } else {
                lo = mid + 1;
            }
        }
        index = lo;
        return false;
    }

    // An equal key goes right after the equal record the search met.
    std::size_t InsertSorted(const T& record) {
        std::size_t index;
        if (Search(record, index)) ++index;
        this->InsertAt(index, record);
        return index;
    }

  private:
    Compare compare_;
};

// Owned, zero-terminated key texts for StringKeyedArray records.
char* DuplicateText(const char* text);
void FreeText(char* text);
int CompareTexts(const char* a, const char* b);  // unsigned bytes, case-sensitive

template <typename T>
struct KeyCompare {
    int operator()(const T& a, const T& b) const { return CompareTexts(a.key, b.key); }
};

// Releases what a record owns; the default frees the key only. Record types
// that own more provide `void DisposeRecord(T&)` found by argument lookup.
template <typename T>
void DisposeRecord(T& record) {
    FreeText(record.key);
    record.key = nullptr;
}

// Sorted by an owned text key in the record's `key` field (char*). The array
// owns the keys: Done, Clear and the destructor dispose every record.
template <typename T>
class StringKeyedArray : public SortedRecordArray<T, KeyCompare<T>> {
  public:
    explicit StringKeyedArray(std::size_t delta) : SortedRecordArray<T, KeyCompare<T>>(delta) {}
    ~StringKeyedArray() { Done(); }
    StringKeyedArray(StringKeyedArray&&) noexcept = default;
    StringKeyedArray& operator=(StringKeyedArray&& other) noexcept {
        if (this != &other) {
            Done();
            SortedRecordArray<T, KeyCompare<T>>::operator=(std::move(other));
        }
        return *this;
    }

    void Done() {
        for (T& record : *this) DisposeRecord(record);
        this->Clear();
    }

    // Search by a bare name.
    bool SearchKey(const char* name, std::size_t& index) const {
        T probe{};
        probe.key = const_cast<char*>(name);
        return this->Search(probe, index);
    }

    // Disposes the record's owned data, then removes it.
    void DisposeAt(std::size_t i) {
        DisposeRecord((*this)[i]);
        this->DeleteAt(i);
    }
};

}  // namespace common
