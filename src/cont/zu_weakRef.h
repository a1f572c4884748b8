// Weak references: a WeakRefTarget keeps a circular list of the WeakRefs that
// point at it and clears them when it is destroyed.
#pragma once
#include <cstddef>

#include "core/debug.h"

class WeakRef;

class WeakRefTarget {
 public:
  WeakRef* head = nullptr;

  WeakRefTarget() = default;
  // A copy is a new object: no reference points at it yet.
  WeakRefTarget(const WeakRefTarget&) : head(nullptr) {}
  WeakRefTarget& operator=(const WeakRefTarget&) { return *this; }
  ~WeakRefTarget();

  void addRef(WeakRef* ref);
};

class WeakRef {
 public:
  WeakRefTarget* target = nullptr;
  WeakRef* prev = nullptr;
  WeakRef* next = nullptr;

  WeakRef() = default;
  WeakRef(const WeakRef& o) { setTarget(o.target); }
  WeakRef& operator=(const WeakRef& o) {
    if (this != &o) setTarget(o.target);
    return *this;
  }
  ~WeakRef() { unlink(); }

  void unlink() {
    if (target) {
      if (target->head == this) target->head = (next == this) ? nullptr : next;
      if (prev) prev->next = next;
      if (next) next->prev = prev;
    }
    target = nullptr;
    prev = next = nullptr;
  }
  void setTarget(WeakRefTarget* t) {
    if (t == target) return;
    if (target) unlink();
    target = t;
    if (t) t->addRef(this);
  }
};

inline void WeakRefTarget::addRef(WeakRef* ref) {
  if (!ref) return;
  G_ASSERT_FILE(ref->target==this, "cont/zu_weakRef");
  G_ASSERT_FILE(ref->prev==NULL, "cont/zu_weakRef");
  G_ASSERT_FILE(ref->next==NULL, "cont/zu_weakRef");
  if (!head) {
    ref->prev = ref->next = ref;
  } else {
    ref->next = head;
    ref->prev = head->prev;
    head->prev->next = ref;
    head->prev = ref;
  }
  head = ref;
}

inline WeakRefTarget::~WeakRefTarget() {
  WeakRef* r = head;
  while (r) {
    WeakRef* n = r->next;
    r->target = nullptr;
    r->prev = r->next = nullptr;
    r = (n == head) ? nullptr : n;
  }
  head = nullptr;
}

// A weak reference typed for T (T derives from WeakRefTarget).
template <class T>
class TWeakRef : public WeakRef {
 public:
  TWeakRef() = default;
  TWeakRef(T* p) { *this = p; }
  TWeakRef& operator=(T* p) {
    setTarget(p ? static_cast<WeakRefTarget*>(p) : nullptr);
    return *this;
  }
  T* get() const { return target ? static_cast<T*>(target) : nullptr; }
  operator T*() const { return get(); }
  T* operator->() const { return get(); }
};
