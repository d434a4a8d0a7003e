// The two plug-in-wide coordination objects of searching: the search gate, which lets one
// search at a time do its work, and the kill-list guard, and TestKill, which a running search
// calls to learn whether it has to stop.
#pragma once

#include <cstdint>

#include "plugins/common/plugin_abi.h"

namespace qv::plugin {

// The gate is a count: 0 free, 1 or more a search is working. take_search_gate() waits until
// the count is no longer positive and then adds one; release_search_gate() takes one away and
// wakes the waiters; enter_search_gate_now() adds one without waiting (a killed search leaves
// TestKill that way, so that its exit's release stays balanced).
void take_search_gate();
void release_search_gate();
void enter_search_gate_now();
intptr_t search_gate_count();

// TestKill: 1 when the search search_id has to stop now, 0 when it goes on.
//
// It releases the gate first. While the slot has kills pending, an entry "\n" id "\n" of this
// search in kill_list is removed (all of them), the list written back, the gate entered without
// waiting, the pending count lowered by one, and 1 returned. A search that is not the current
// one (*current_id) is parked: it looks again every second. Once it is current again after
// having been parked, it waits two more seconds and must still be current. Then it takes the
// gate (waiting for it) and returns 0.
intptr_t test_kill(SearchSlot* slot, void* kill_list, intptr_t* current_id, intptr_t search_id);

}  // namespace qv::plugin
