// The window exports, stamped into a plug-in's exports file:
//
//   QV_WINDOW_SUPPORT_EXPORTS      GetPageSearchCallback, CreateGadgetBackGround,
//                                  FreeGadgetBackGrounds (every site plug-in)
//   QV_SEARCH_WINDOW_EXPORTS(site) GetPageSearchEx, ClosePageSearchEx (the plug-ins with a
//                                  search window, described by qv::plugin::site::search_window())
#pragma once

#include <cstdint>

#include "plugins/common/window/gadget_backgrounds.h"
#include "plugins/common/plugin_abi.h"
#include "plugins/common/window/search_window.h"

// The three exports pass their machine words unchanged to the shared qv::plugin functions. The
// macro defines functions, so it belongs at file scope and is expanded once per translation unit;
// a second expansion would redefine them.
#define QV_WINDOW_SUPPORT_EXPORTS                                                     \
  QV_PLUGIN_EXPORT intptr_t GetPageSearchCallback(intptr_t window, intptr_t message,  \
                                                  intptr_t wparam, intptr_t lparam) { \
    return ::qv::plugin::search_window_callback(window, message, wparam, lparam);     \
  }                                                                                   \
  QV_PLUGIN_EXPORT intptr_t CreateGadgetBackGround(intptr_t gadget, intptr_t window,  \
                                                   intptr_t image_id) {               \
    return ::qv::plugin::create_gadget_background(gadget, window, image_id);          \
  }                                                                                   \
  QV_PLUGIN_EXPORT intptr_t FreeGadgetBackGrounds() {                                 \
    return ::qv::plugin::free_gadget_backgrounds();                                   \
  }

// The expansion declares site::search_window() inside namespace qv::plugin, and a definition is
// needed elsewhere for GetPageSearchEx to link. GetPageSearchEx hands that site description to
// get_page_search_ex together with the caller's arguments. ClosePageSearchEx needs no site because
// the window state it closes is shared.
#define QV_SEARCH_WINDOW_EXPORTS(site)                                                        \
  namespace qv::plugin::site {                                                                \
  const ::qv::plugin::SearchWindowSite& search_window();                                      \
  }                                                                                           \
  QV_PLUGIN_EXPORT intptr_t GetPageSearchEx(const char16_t* search_text, intptr_t parent,     \
                                            ::qv::plugin::SearchSlot* slot) {                 \
    return ::qv::plugin::get_page_search_ex(::qv::plugin::site::search_window(), search_text, \
                                            parent, slot);                                    \
  }                                                                                           \
  QV_PLUGIN_EXPORT intptr_t ClosePageSearchEx() {                                             \
    return ::qv::plugin::close_page_search_ex();                                              \
  }
