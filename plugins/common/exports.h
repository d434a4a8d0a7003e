// The exports of the site plug-ins, stamped group by group into each plug-in's exports file:
//
//   QV_COMMON_EXPORTS(kConfig)
//   QV_UTF8_EXPORTS
//   ...
//
// Each export takes machine words, copies its texts on entry and hands the work to the shared
// services; a text result points into the calling thread's scratch text.
#pragma once

#include <cstdint>

#include "common/download.h"
#include "platform/inet/qinet.h"
#include "platform/text/encoding.h"
#include "plugins/common/plugin_abi.h"
#include "plugins/common/plugin_state.h"
#include "plugins/common/search/result_text.h"
#include "plugins/common/search/search_gate.h"
#include "plugins/common/site_login.h"
#include "plugins/common/text_services.h"

// Turns a zero-terminated UTF-16 pointer from the host into the view the shared services take, so
// the services never handle raw pointers. The macros below apply it to their text arguments.
// DownloadToMemory is the exception: it passes url on as the raw pointer, and download_to_memory
// applies zview itself. Blocks, records, slots and numbers pass through unchanged. The config
// argument of QV_COMMON_EXPORTS and QV_LOGIN_EXPORTS is the plug-in's own PluginConfig. Each call
// that needs it takes it by reference, so one plug-in file differs from another only by that
// object and by which groups it stamps.
#define QV_TEXT(argument) ::qv::text::zview(argument)

// initSide SetLanguage GetString PokeString AllocateMemorySave TestKill DownloadToMemory
// ReplaceHTMLStrings: every site plug-in.
#define QV_COMMON_EXPORTS(config)                                                                 \
  QV_PLUGIN_EXPORT intptr_t initSide(intptr_t session) {                                          \
    return ::qv::plugin::init_side(config, reinterpret_cast<qinet*>(session));                    \
  }                                                                                               \
  QV_PLUGIN_EXPORT intptr_t SetLanguage(const char16_t* texts) {                                  \
    return ::qv::plugin::set_language(config, QV_TEXT(texts));                                    \
  }                                                                                               \
  QV_PLUGIN_EXPORT const char16_t* GetString(const char16_t* text, const char16_t* start_marker,  \
                                             const char16_t* end_marker, intptr_t start_pos) {    \
    return ::qv::plugin::result_text(::qv::plugin::get_string(                                    \
        config, QV_TEXT(text), QV_TEXT(start_marker), QV_TEXT(end_marker), start_pos));           \
  }                                                                                               \
  QV_PLUGIN_EXPORT intptr_t PokeString(void* block, const char16_t* text, intptr_t max_bytes,     \
                                       intptr_t format) {                                         \
    return ::qv::plugin::poke_string(block, QV_TEXT(text), max_bytes, format);                    \
  }                                                                                               \
  QV_PLUGIN_EXPORT void* AllocateMemorySave(intptr_t size) {                                      \
    return ::qv::plugin::allocate_memory_save(size);                                              \
  }                                                                                               \
  QV_PLUGIN_EXPORT intptr_t TestKill(::qv::plugin::SearchSlot* slot, void* kill_list,             \
                                     intptr_t* current_id, intptr_t search_id) {                  \
    return ::qv::plugin::test_kill(slot, kill_list, current_id, search_id);                       \
  }                                                                                               \
  QV_PLUGIN_EXPORT intptr_t DownloadToMemory(const char16_t* url, ::qv::DownloadRecord* record) { \
    return ::qv::plugin::download_to_memory(url, record);                                         \
  }                                                                                               \
  QV_PLUGIN_EXPORT const char16_t* ReplaceHTMLStrings(const char16_t* text) {                     \
    return ::qv::plugin::result_text(::qv::plugin::replace_html_strings(config, QV_TEXT(text)));  \
  }

// UNItoUTF8 UTF8toUNImem
#define QV_UTF8_EXPORTS                                                                \
  QV_PLUGIN_EXPORT const char16_t* UNItoUTF8(const char16_t* text) {                   \
    return ::qv::plugin::result_text(::qv::plugin::utf8_as_characters(QV_TEXT(text))); \
  }                                                                                    \
  QV_PLUGIN_EXPORT intptr_t UTF8toUNImem(::qv::DownloadRecord* record) {               \
    return ::qv::plugin::utf8_to_unicode_in_place(record);                             \
  }

// UniToAscii
#define QV_ASCII_EXPORT                                                    \
  QV_PLUGIN_EXPORT const char16_t* UniToAscii(const char16_t* text) {      \
    return ::qv::plugin::result_bytes(::qv::text::to_ansi(QV_TEXT(text))); \
  }

// ReplacePHPStrings
#define QV_PHP_DECODE_EXPORT                                                            \
  QV_PLUGIN_EXPORT const char16_t* ReplacePHPStrings(const char16_t* text) {            \
    return ::qv::plugin::result_text(::qv::plugin::replace_php_strings(QV_TEXT(text))); \
  }

// MakePHPString
#define QV_PHP_ENCODE_EXPORT                                                        \
  QV_PLUGIN_EXPORT const char16_t* MakePHPString(const char16_t* text) {            \
    return ::qv::plugin::result_text(::qv::plugin::make_php_string(QV_TEXT(text))); \
  }

// LogIn LogOut SetLoginData
#define QV_LOGIN_EXPORTS(config)                                                                \
  QV_PLUGIN_EXPORT intptr_t LogIn() {                                                           \
    return ::qv::plugin::log_in();                                                              \
  }                                                                                             \
  QV_PLUGIN_EXPORT intptr_t LogOut() {                                                          \
    return ::qv::plugin::log_out(config);                                                       \
  }                                                                                             \
  QV_PLUGIN_EXPORT intptr_t SetLoginData(const char16_t* user_name, const char16_t* password) { \
    return ::qv::plugin::set_login_data(config, QV_TEXT(user_name), QV_TEXT(password));         \
  }

// DownloadToMemoryPOST (host, path, record, form)
#define QV_FORM_POST_EXPORT                                                                    \
  QV_PLUGIN_EXPORT intptr_t DownloadToMemoryPOST(const char16_t* host, const char16_t* path,   \
                                                 ::qv::DownloadRecord* record,                 \
                                                 const char16_t* form) {                       \
    return ::qv::plugin::post_login_form(QV_TEXT(host), QV_TEXT(path), record, QV_TEXT(form)); \
  }
