// The settings record and its two lists. Entries are heap records owned by
// the list that holds them; the pages keep copies of their own.
#include "nfsdata.h"

NfsData* tcp_data = nullptr;

// The settings record must already be allocated; this clears each text and changed flag in place.
void init_nfs(NfsData* data) {
  for (NfsSetting& s : data->settings->s) s = NfsSetting{};
}

// The list heads are overwritten, not freed, so entries still held here must be released
// beforehand.
void init_nfs_s2(NfsData* data) {
  data->exports_changed = 0;
  data->exports = nullptr;
  data->fstab_changed = 0;
  data->fstab = nullptr;
  data->exports_comments.clear();
  data->exports_shape = data->fstab_shape = FileShape{};
}

// The lists go first, since their heads live in the record deleted last. The pointer ends null,
// which makes a second call harmless.
void free_tcpip_data() {
  if (tcp_data == nullptr) return;
  exports_free(&tcp_data->exports);
  fstab_free(&tcp_data->fstab);
  delete tcp_data->settings;
  delete tcp_data;
  tcp_data = nullptr;
}

namespace {

template <typename E>
void list_append(E** head, E* e) {
  // The links are cleared because a record copied from another list still carries that list's
  // pointers.
  e->next = nullptr;
  e->previous = nullptr;
  if (*head == nullptr) {
    *head = e;
    return;
  }
  E* last = *head;
  while (last->next) last = last->next;
  last->next = e;
  e->previous = last;
}

// Counts from 0; a negative index or one past the end gives null. With two entries, index 2 steps
// off the tail.
template <typename E>
E* list_at(E* head, int index) {
  if (index < 0) return nullptr;
  while (head && index-- > 0) head = head->next;
  return head;
}

template <typename E>
int list_count(const E* head) {
  int n = 0;
  for (; head; head = head->next) ++n;
  return n;
}

// The entry must belong to this list. It is detached but not deleted, so the caller then owns it.
template <typename E>
void list_unlink(E** head, E* e) {
  if (e->previous) e->previous->next = e->next;
  else *head = e->next;
  if (e->next) e->next->previous = e->previous;
  e->previous = e->next = nullptr;
}

template <typename E>
void list_free(E** head) {
  for (E* e = *head; e;) {
    // The link is read before the delete, as the entry is gone afterwards.
    E* next = e->next;
    delete e;
    e = next;
  }
  *head = nullptr;
}

// Gives new records in the same order, owned by the caller; an empty list gives null. Each append
// walks the copy from its head.
template <typename E>
E* list_copy(const E* head) {
  E* copy = nullptr;
  for (; head; head = head->next) list_append(&copy, new E(*head));
  return copy;
}

}  // namespace

// These typed wrappers are the way in for other files, as the templates are local to this one.
void exports_append(ExportsEntry** head, ExportsEntry* e) { list_append(head, e); }
void fstab_append(FstabEntry** head, FstabEntry* e) { list_append(head, e); }
ExportsEntry* exports_at(ExportsEntry* head, int index) { return list_at(head, index); }
FstabEntry* fstab_at(FstabEntry* head, int index) { return list_at(head, index); }
int exports_count(const ExportsEntry* head) { return list_count(head); }
int fstab_count(const FstabEntry* head) { return list_count(head); }
void exports_unlink(ExportsEntry** head, ExportsEntry* e) { list_unlink(head, e); }
void fstab_unlink(FstabEntry** head, FstabEntry* e) { list_unlink(head, e); }
void exports_free(ExportsEntry** head) { list_free(head); }
void fstab_free(FstabEntry** head) { list_free(head); }
ExportsEntry* exports_copy(const ExportsEntry* head) { return list_copy(head); }
FstabEntry* fstab_copy(const FstabEntry* head) { return list_copy(head); }

// Case counts: "/U" does not find "/u".
ExportsEntry* exports_find(ExportsEntry* head, std::string_view dir) {
  for (; head; head = head->next)
    if (head->directory == dir) return head;
  return nullptr;
}
